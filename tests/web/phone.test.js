// The web build in headless Chromium as a phone: 412 x 915 CSS pixels at a pixel ratio of 2.6,
// with touch. Serves build-web/ on 127.0.0.1, accepts the consent, reaches the menu and a game,
// closes the first game's controls card, swipes the column, reloads and finds the consent skipped. Screenshots go to $SHOTS (default
// build-web/shots). The first-screen time and the frame rate are printed as measurements, not
// checked. Prints "web: N passed, M failed" last.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(process.env.WEB_DIR || path.join(__dirname, '..', '..', 'build-web'));
const shots = path.resolve(process.env.SHOTS || path.join(root, 'shots'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const W = 412, H = 915, DPR = 2.6;
const CONTENT_W = 768, CONTENT_H = 1280;

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.json': 'application/json', '.png': 'image/png',
  '.mp3': 'audio/mpeg', '.webmanifest': 'application/manifest+json' };

// Every file served, with its size and the time it was asked for (ms since the page was loaded).
let served = [];
let loadStart = 0;
function serve() {
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(req.url.split('?')[0]);
    // Answers for the HTTP checks: a quick one, one that is never found, one that is too slow.
    if (url === '/test/hello') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('hello from 127.0.0.1');
      return;
    }
    if (url === '/test/slow') {
      setTimeout(() => { res.writeHead(200); res.end('late'); }, 3000);
      return;
    }
    const file = path.join(root, url === '/' ? 'index.html' : url);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const body = fs.readFileSync(file);
    served.push({ url, bytes: body.length, at: Date.now() - loadStart });
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store' });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const results = [];
function check(name, ok, detail) {
  results.push({ name, ok });
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ' (' + detail + ')' : ''}`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function state(page) {
  return page.evaluate(() => (window.Module && Module._zandrix_test_state)
    ? JSON.parse(UTF8ToString(Module._zandrix_test_state())) : {});
}
async function waitFor(page, what, ms) {
  const until = Date.now() + ms;
  for (;;) {
    const s = await state(page);
    if (what(s)) return s;
    if (Date.now() > until) return null;
    await sleep(100);
  }
}
// A content point of the game's 768 x 1280 units as a CSS point of the page.
const toPage = (x, y) => ({ x: x * W / CONTENT_W, y: y * H / CONTENT_H });
async function target(page, which) {
  const t = await page.evaluate((w) => JSON.parse(UTF8ToString(Module.ccall('zandrix_test_target',
    'number', ['string'], [w]))), which);
  return t.x === undefined ? null : t;
}
async function tapTarget(page, which, ms) {
  const until = Date.now() + ms;
  for (;;) {
    const t = await target(page, which);
    // Screens fade in; a tap counts once the button shows.
    if (t && t.alpha > 0.99) {
      const p = toPage(t.x, t.y);
      await page.touchscreen.tap(p.x, p.y);
      return true;
    }
    if (Date.now() > until) return false;
    await sleep(100);
  }
}
async function shot(page, name) {
  const file = path.join(shots, name);
  await page.screenshot({ path: file });
  console.log(`     screenshot ${file}`);
}
async function openPage(page, port) {
  served = [];
  loadStart = Date.now();
  await page.goto(`http://127.0.0.1:${port}/index.html`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.Module && Module.firstFrameMs, { timeout: 20000 });
  return page.evaluate(() => Module.firstFrameMs);
}

(async () => {
  fs.mkdirSync(shots, { recursive: true });
  const server = await serve();
  const port = server.address().port;
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--no-first-run',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
  const logs = [];
  try {
    const page = await browser.newPage();
    page.on('console', (m) => logs.push(m.text()));
    if (process.env.WEB_TRACE) page.on('pageerror', (e) => console.log('     page error: ' + e.message + '\n' + e.stack));
    page.on('pageerror', (e) => logs.push('page error: ' + e.message));
    await page.setUserAgent('Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
      'Chrome/124.0 Mobile Safari/537.36');
    await page.setViewport({ width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true });

    // First start: the consent screen.
    const firstMs = await openPage(page, port);
    const before = served.filter((f) => f.at <= firstMs + 50 && !f.url.startsWith('/audio/'));
    const beforeBytes = before.reduce((n, f) => n + f.bytes, 0);
    console.log(`     first screen after ${firstMs.toFixed(0)} ms, ${beforeBytes} bytes before it: ` +
      before.map((f) => f.url).join(' '));
    check('under 5 MB before the first screen', beforeBytes < 5 * 1024 * 1024, `${beforeBytes} bytes`);
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      return { w: c.width, h: c.height, cssW: c.clientWidth, cssH: c.clientHeight,
        scrollable: document.documentElement.scrollHeight > innerHeight };
    });
    check('canvas fills the page at the capped pixel ratio',
      canvas.cssW === W && canvas.cssH === H && canvas.w === Math.floor(W * 2) && !canvas.scrollable,
      `${canvas.w}x${canvas.h} pixels for ${canvas.cssW}x${canvas.cssH}`);
    const consent = await waitFor(page, (s) => s.scene === 'gdpr', 5000);
    check('a fresh page opens on the consent screen', !!consent, consent && consent.scene);
    await sleep(1200);
    await shot(page, '1-consent.png');

    check('ACCEPT taps by touch', await tapTarget(page, 'accept', 5000));
    const menuState = await waitFor(page, (s) => s.scene === 'scripts/menu', 15000);
    check('the menu follows the consent', !!menuState);
    const audio = await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext
      ? Module.SDL2.audioContext.state : 'none');
    check('sound starts with the first tap', audio === 'running', audio);
    await sleep(1500);
    await shot(page, '2-menu.png');

    await tapTarget(page, 'play', 5000);
    const play = await waitFor(page, (s) => s.scene === 'scripts/playgame' && s.col > 0, 25000);
    check('a game starts from the menu', !!play, play && `column at ${play.col}`);
    // The first game on a device starts under the controls card; a tap closes it and play goes on.
    const card = play && await waitFor(page, (s) => s.hint, 3000);
    let cardClosed = null;
    if (card) {
      const row0 = card.row;
      await sleep(1500);
      const held = await state(page);
      await shot(page, '3-hint.png');
      const centre = toPage(CONTENT_W / 2, CONTENT_H / 2);
      await page.touchscreen.tap(centre.x, centre.y);
      cardClosed = await waitFor(page, (s) => !s.hint && !s.popup, 3000);
      check('the first game waits under the controls card', held.hint && held.row === row0, `row ${row0} -> ${held.row}`);
    }
    check('a tap closes the controls card', !!cardClosed);
    if (play && cardClosed) {
      // A drag sideways moves the column one cell per 60 units; this one goes two cells left.
      const from = toPage(500, 700), step = 150 / 10;
      const col0 = (await state(page)).col;
      await page.touchscreen.touchStart(from.x, from.y);
      for (let i = 1; i <= 10; i++) {
        await page.touchscreen.touchMove(from.x - (i * step * W) / CONTENT_W, from.y);
        await sleep(20);
      }
      await page.touchscreen.touchEnd();
      await sleep(200);
      const col1 = (await state(page)).col;
      check('a swipe moves the column', col1 < col0 && col1 > 0, `column ${col0} -> ${col1}`);
      const f0 = (await state(page)).frame, t0 = Date.now();
      await sleep(2000);
      const fps = ((await state(page)).frame - f0) / ((Date.now() - t0) / 1000);
      console.log(`     play runs at ${fps.toFixed(1)} frames per second`);
      await shot(page, '4-play.png');
    }
    const tracks = served.filter((f) => f.url.startsWith('/audio/soundtrack'));
    check('soundtracks come after the first screen', tracks.length > 0 && tracks.every((f) => f.at > firstMs),
      `${tracks.length} fetched, first at ${tracks.length ? tracks[0].at : '-'} ms`);

    // HTTP through the browser's fetch, with the client's time-out and cancel.
    const fetchOnce = async (url, timeoutMs, cancel) => {
      await page.evaluate((u, t, c) => Module.ccall('zandrix_test_fetch', null, ['string', 'number', 'number'],
        [u, t, c]), url, timeoutMs, cancel ? 1 : 0);
      const until = Date.now() + 5000;
      for (;;) {
        const r = await page.evaluate(() => UTF8ToString(Module._zandrix_test_fetch_result()));
        if (r) return JSON.parse(r);
        if (Date.now() > until) return null;
        await sleep(50);
      }
    };
    const base = `http://127.0.0.1:${port}`;
    const hello = await fetchOnce(`${base}/test/hello`, 2000);
    check('a request is answered', hello && !hello.isError && hello.status === 200 &&
      hello.body === 'hello from 127.0.0.1', JSON.stringify(hello));
    const missing = await fetchOnce(`${base}/test/missing`, 2000);
    check('a 404 comes back as a status, not an error', missing && !missing.isError && missing.status === 404,
      JSON.stringify(missing));
    const slow = await fetchOnce(`${base}/test/slow`, 300);
    check('a slow request times out as an error', slow && slow.isError && slow.status === 0, JSON.stringify(slow));
    const cancelled = await fetchOnce(`${base}/test/hello`, 2000, true);
    check('a cancelled request never answers', cancelled === null);

    // The saved files are in IndexedDB: a reload skips the consent.
    await page.evaluate(() => Module.zandrixSaved());
    const againMs = await openPage(page, port);
    const seen = new Set();
    const reached = await waitFor(page, (s) => {
      if (s.scene) seen.add(s.scene);
      return s.scene === 'scripts/menu';
    }, 15000);
    check('after a reload the consent is skipped', !!reached && !seen.has('gdpr'), [...seen].join(' -> '));
    const hintSeen = await page.evaluate(() => {
      try {
        return JSON.parse(new TextDecoder().decode(FS.readFile('/documents/setting.sys'))).isHintSeen;
      } catch (e) {
        return String(e);
      }
    });
    check('the controls card is kept as seen across the reload', hintSeen === true, String(hintSeen));
    console.log(`     first screen after the reload: ${againMs.toFixed(0)} ms`);
    await sleep(1500);
    await shot(page, '5-reload-menu.png');

    // The browser's back navigation is the game's back key: on the menu it asks whether to quit,
    // and a second back closes the question; the page stays.
    await page.goBack({ timeout: 3000 }).catch(() => {});
    const asked = await waitFor(page, (s) => s.popup, 3000);
    await sleep(600);
    await shot(page, '6-back.png');
    await page.goBack({ timeout: 3000 }).catch(() => {});
    const closed = await waitFor(page, (s) => !s.popup, 3000);
    check('back asks to quit, a second back closes the question, the page stays',
      !!asked && !!closed && page.url().endsWith('/index.html') && closed.scene === 'scripts/menu', page.url());
    // Escape is a second back key.
    await page.keyboard.press('Escape');
    const askedAgain = await waitFor(page, (s) => s.popup, 3000);
    await sleep(300);
    await page.keyboard.press('Escape');
    const closedAgain = await waitFor(page, (s) => !s.popup, 3000);
    check('Escape asks and closes the same way', !!askedAgain && !!closedAgain);
  } catch (e) {
    check('the run finished', false, e.message);
  } finally {
    const errors = logs.filter((l) => /page error|abort|exception/i.test(l));
    check('no errors on the page', errors.length === 0, errors.join(' | '));
    if (process.env.WEB_LOG) fs.writeFileSync(process.env.WEB_LOG, logs.join('\n'));
    await browser.close();
    server.close();
  }
  const failed = results.filter((r) => !r.ok).length;
  console.log(`web: ${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
