// The web build in headless Chromium as a phone: 412 x 915 CSS pixels at a pixel ratio of 2.6,
// with touch. zandrix-server --web serves build-web/ on 127.0.0.1 ($ZANDRIX_SERVER, default
// build/server/zandrix-server). A fresh visit under the Fast-3G profile keeps to the byte budget
// of the first screen; then the page accepts the consent, reaches the menu and a game, closes the
// first game's controls card, swipes the column, is held sideways and hidden, reloads (also with
// the network gone) and finds the consent skipped, and quits from a tab it opened first; without
// WebGL it is tapped through the consent. In a second, fresh context with a score service named in
// its config.json, a game is dropped to its end, the score sent, and its recording follows and is
// verified by the server's worker (build/zandrix-verify). Screenshots go to $SHOTS (default
// build-web/shots). Times and the frame rate are printed as measurements, not checked. Prints
// "web: N passed, M failed" last.
'use strict';
const http = require('http');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawn, execFile } = require('child_process');
const puppeteer = require('puppeteer-core');
const { W, H, DPR, PHONE_UA, LAUNCH_ARGS, phonePage, coldVisit } = require('./firstscreen');

const root = path.resolve(process.env.WEB_DIR || path.join(__dirname, '..', '..', 'build-web'));
const shots = path.resolve(process.env.SHOTS || path.join(root, 'shots'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const serverBinary = path.resolve(process.env.ZANDRIX_SERVER ||
  path.join(__dirname, '..', '..', 'build', 'server', 'zandrix-server'));
const verifierBinary = path.resolve(process.env.ZANDRIX_VERIFY ||
  path.join(__dirname, '..', '..', 'build', 'zandrix-verify'));
const CONTENT_W = 768, CONTENT_H = 1280;
// Bytes on the wire before the first frame of a fresh visit.
const BUDGET = 600 * 1000;

// The page from the game's own server, on a free port.
// One verifier worker checks the recorded games sent to it.
function startPageServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zandrix-web-'));
  const db = path.join(dir, 'scores.db');
  const child = spawn(serverBinary, ['--listen', '127.0.0.1:0', '--web', root, '--db', db,
    '--verify-workers', '1', '--verifier', verifierBinary], { stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`zandrix-server ended (${code}): ${text}`)));
    child.stderr.on('data', (d) => {
      text += d;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(text);
      if (m) {
        child.removeAllListeners('exit');
        resolve({ port: Number(m[1]), db, log: () => text,
          stop: () => { child.kill('SIGTERM'); fs.rmSync(dir, { recursive: true, force: true }); } });
      }
    });
  });
}

// Answers for the HTTP checks, from another origin: a quick one, one that is never found, one
// that is too slow, and one that tells what a compressed POST brought (the sizes of each kept).
const echoed = [];
function startTestServer() {
  const server = http.createServer((req, res) => {
    const url = req.url.split('?')[0];
    const cors = { 'Access-Control-Allow-Origin': '*' };
    if (url === '/test/hello') {
      res.writeHead(200, { ...cors, 'Content-Type': 'text/plain' });
      res.end('hello from 127.0.0.1');
    } else if (url === '/test/echo' && req.method === 'OPTIONS') {
      res.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'POST',
        'Access-Control-Allow-Headers': 'Content-Encoding, Content-Type' });
      res.end();
    } else if (url === '/test/echo') {
      // What a compressed POST brought: its encoding, its size on the wire and unpacked.
      const parts = [];
      req.on('data', (d) => parts.push(d));
      req.on('end', () => {
        const wire = Buffer.concat(parts);
        echoed.push(wire.length);
        let text = '';
        try { text = zlib.gunzipSync(wire).toString(); } catch (e) { text = 'not gzip: ' + e.message; }
        res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ method: req.method, encoding: req.headers['content-encoding'] || '',
          wire: wire.length, bytes: text.length, head: text.slice(0, 32) }));
      });
    } else if (url === '/test/slow') {
      setTimeout(() => { res.writeHead(200, cors); res.end('late'); }, 3000);
    } else {
      res.writeHead(404, cors);
      res.end();
    }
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
  return page.evaluate(() => (window.Module && Module.zandrixTest) ? Object.assign(Module.zandrixTest.state(),
    { covered: !document.getElementById('splash').classList.contains('gone') }) : {});
}
async function waitFor(page, what, ms, often) {
  const until = Date.now() + ms;
  for (;;) {
    const s = await state(page);
    if (what(s)) return s;
    if (Date.now() > until) return null;
    await sleep(often ? 10 : 100);
  }
}
// A content point of the game's 768 x 1280 units as a CSS point of the page.
const toPage = (x, y) => ({ x: x * W / CONTENT_W, y: y * H / CONTENT_H });
async function target(page, which) {
  const t = await page.evaluate((w) => Module.zandrixTest.target(w), which);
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
async function openPage(page, port, reload) {
  if (reload) await page.reload({ waitUntil: 'load' });
  else await page.goto(`http://127.0.0.1:${port}/index.html`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.Module && Module.firstFrameMs && Module.zandrixTest, { timeout: 20000 });
  return page.evaluate(() => Module.firstFrameMs);
}
const audioState = (page) => page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext
  ? Module.SDL2.audioContext.state : 'none');
const shown = (page, id) => page.evaluate((i) => getComputedStyle(document.getElementById(i)).display !== 'none', id);

(async () => {
  fs.mkdirSync(shots, { recursive: true });
  const pageServer = await startPageServer();
  const port = pageServer.port;
  const testServer = await startTestServer();
  const launch = (extra) => puppeteer.launch({ executablePath: chromium, headless: true,
    args: LAUNCH_ARGS.concat(extra || []) });
  const browser = await launch();
  const logs = [];
  const watch = (p) => {
    p.on('console', (m) => logs.push(m.text()));
    if (process.env.WEB_TRACE) p.on('pageerror', (e) => console.log('     page error: ' + e.message + '\n' + e.stack));
    p.on('pageerror', (e) => logs.push('page error: ' + e.message));
  };
  let softBrowser = null;
  try {
    // A fresh visit on a slow mobile network: the bytes before the first frame are budgeted.
    const cold = await coldVisit(browser, `http://127.0.0.1:${port}/index.html`, path.join(shots, '0-loading.png'));
    console.log(`     Fast-3G: first frame after ${cold.firstFrameMs.toFixed(0)} ms, page shown after ` +
      `${cold.splashMs === null ? '-' : cold.splashMs.toFixed(0)} ms; ` + cold.files.map((f) => `${f.url} ${f.bytes}`).join(', '));
    check(`at most ${BUDGET} bytes on the wire before the first frame`, cold.bytes <= BUDGET, `${cold.bytes} bytes`);

    const page = await phonePage(browser.defaultBrowserContext());
    watch(page);
    // The page hands the test its hooks only where the test asked for them.
    await page.goto(`http://127.0.0.1:${port}/manifest.webmanifest`);
    await page.evaluate(() => localStorage.setItem('zandrixTestHooks', '1'));

    // First start: the consent screen.
    const firstMs = await openPage(page, port);
    console.log(`     first screen after ${firstMs.toFixed(0)} ms without throttling`);
    const device = await state(page);
    check('the upload names the phone', device.platform === 'Android' && device.device === 'Pixel 8',
      `${device.platform} / ${device.device}`);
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

      // Held sideways: the page asks to turn, the game stands on its frame and no tap reaches it.
      await page.setViewport({ width: H, height: W, deviceScaleFactor: DPR, isMobile: true, hasTouch: true });
      await sleep(300);
      const side0 = await state(page);
      const centre = { x: H / 2, y: W / 2 };
      await page.touchscreen.touchStart(centre.x, centre.y);
      await page.touchscreen.touchMove(centre.x - 120, centre.y);
      await page.touchscreen.touchEnd();
      await sleep(1500);
      const side1 = await state(page);
      const turnShown = await shown(page, 'turn');
      await shot(page, '4-sideways.png');
      check('sideways: the page asks to turn and the column stands', turnShown && side1.frame === side0.frame &&
        side1.row === side0.row && side1.col === side0.col && !side1.popup,
        `frame ${side0.frame} -> ${side1.frame}, row ${side0.row} -> ${side1.row}, column ${side0.col} -> ${side1.col}`);
      await page.setViewport({ width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true });
      const upright = await waitFor(page, (s) => s.frame > side1.frame, 3000);
      check('upright again, the game goes on from the same frame', !!upright && !(await shown(page, 'turn')) &&
        upright.frame - side1.frame < 30 && !upright.popup, upright && `frame ${side1.frame} -> ${upright.frame}`);

      // Hidden behind another tab: the sound and the game stop; shown again, both go on.
      const soundBefore = await audioState(page);
      const other = await browser.newPage();
      await other.bringToFront();
      await sleep(800);
      const hidden = await page.evaluate(() => document.visibilityState);
      const hidden0 = await state(page);
      await sleep(500);
      const hidden1 = await state(page);
      const soundHidden = await audioState(page);
      check('hidden: the audio context is suspended and the game stands', hidden === 'hidden' &&
        soundHidden === 'suspended' && hidden1.frame === hidden0.frame,
        `${hidden}, sound ${soundBefore} -> ${soundHidden}, frame ${hidden0.frame} -> ${hidden1.frame}`);
      await page.bringToFront();
      await other.close();
      const back = await waitFor(page, (s) => s.frame > hidden1.frame, 3000);
      await sleep(300);
      check('shown again, sound and game go on', !!back && (await audioState(page)) === soundBefore,
        `sound ${await audioState(page)}`);
    }
    const tracks = await page.evaluate(() => performance.getEntriesByType('resource')
      .filter((e) => /\/audio\/soundtrack/.test(e.name)).map((e) => e.startTime));
    check('soundtracks come after the first screen', tracks.length > 0 && tracks.every((t) => t > firstMs),
      `${tracks.length} fetched, first at ${tracks.length ? tracks[0].toFixed(0) : '-'} ms`);

    // HTTP through the browser's fetch, with the client's time-out and cancel.
    const fetchOnce = async (url, timeoutMs, cancel) => {
      await page.evaluate((u, t, c) => Module.zandrixTest.fetch(u, t, c), url, timeoutMs, !!cancel);
      const until = Date.now() + 5000;
      for (;;) {
        const r = await page.evaluate(() => Module.zandrixTest.fetchResult());
        if (r) return JSON.parse(r);
        if (Date.now() > until) return null;
        await sleep(50);
      }
    };
    const base = `http://127.0.0.1:${testServer.address().port}`;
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
    // A POST compressed by the browser, as the recorded game is sent, and one that would pass
    // the bound on the wire once compressed, which is never sent.
    const postOnce = async (bytes, noise) => {
      await page.evaluate((u, b, n) => Module.zandrixTest.postCompressed(u, b, n), `${base}/test/echo`, bytes, noise);
      for (const until = Date.now() + 5000; Date.now() < until; await sleep(50)) {
        const r = await page.evaluate(() => Module.zandrixTest.fetchResult());
        if (r) return JSON.parse(r);
      }
      return null;
    };
    const small = await postOnce(100000, false);
    const echo = small && !small.isError && small.status === 200 ? JSON.parse(small.body) : {};
    check('a POST goes gzip-compressed by the browser', echo.method === 'POST' && echo.encoding === 'gzip' &&
      echo.bytes === 100000 && echo.wire < 10000 && echo.head === 'a recorded line\na recorded line\n',
      JSON.stringify(echo));
    const sentBefore = echoed.length;
    const large = await postOnce(400000, true);
    check('one past 256 KB on the wire is not sent', large && large.isError && echoed.length === sentBefore,
      JSON.stringify(large));

    // The saved files are in IndexedDB: a reload skips the consent.
    await page.evaluate(() => Module.zandrixSaved());
    const againMs = await openPage(page, port, true);
    // The consent scene may stand, unseen under the page's title, while the pictures arrive.
    const seen = new Set();
    const reached = await waitFor(page, (s) => {
      if (s.scene) seen.add(s.scene + (s.scene === 'gdpr' && !s.covered ? ' (shown)' : ''));
      return s.scene === 'scripts/menu';
    }, 15000, true);
    check('after a reload the consent is skipped', !!reached && !seen.has('gdpr (shown)'), [...seen].join(' -> '));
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

    // With the network gone, a reload starts from the service worker's copy.
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => Module.zandrixSaved()));
    await page.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 10000 });
    await page.setOfflineMode(true);
    let offline = null;
    try {
      await openPage(page, port, true);
      offline = await waitFor(page, (s) => s.scene === 'scripts/menu', 15000);
    } catch (e) {
      console.log('     offline reload: ' + e.message);
    }
    check('offline, a reload reaches the first screen', !!offline, offline && offline.scene);
    await page.setOfflineMode(false);

    // EXIT from a tab whose first page is the game (a home-screen start): the end page, no frozen frame.
    const opened = new Promise((resolve) => browser.once('targetcreated', resolve));
    await page.evaluate((u) => { window.open(u); }, `http://127.0.0.1:${port}/index.html`);
    const tab = await (await opened).page();
    watch(tab);
    await tab.setViewport({ width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true });
    await tab.waitForFunction(() => window.Module && Module.zandrixTest, { timeout: 20000 });
    const tabMenu = await waitFor(tab, (s) => s.scene === 'scripts/menu', 15000);
    await sleep(1000);
    await tab.keyboard.press('Escape');
    await waitFor(tab, (s) => s.popup, 3000);
    const quitTapped = tabMenu && await tapTarget(tab, 'ok', 3000);
    await sleep(800);
    const ended = await tab.evaluate(() => ({ length: history.length, end: getComputedStyle(document.getElementById('end')).display,
      canvas: getComputedStyle(document.getElementById('canvas')).display, url: location.href }));
    await shot(tab, '7-closed.png');
    check('EXIT in a new tab shows the end page, not the last frame', quitTapped && ended.end !== 'none' &&
      ended.canvas === 'none', JSON.stringify(ended));
    await tab.touchscreen.tap(W / 2, H / 2);
    const again = await tab.waitForFunction(() => window.Module && Module.firstFrameMs, { timeout: 20000 })
      .then(() => true, () => false);
    check('a tap on the end page starts the game again', again);
    await tab.close();

    // A whole game in a fresh context whose config.json names this server: dropped to its end, the
    // score sent, and the recording after it, which the server's worker verifies.
    const scoring = await browser.createBrowserContext();
    const played = await phonePage(scoring);
    watch(played);
    await played.setRequestInterception(true);
    played.on('request', (r) => (new URL(r.url()).pathname === '/config.json'
      ? r.respond({ status: 200, contentType: 'application/json',
        body: JSON.stringify({ scoreServiceUrl: `http://127.0.0.1:${port}/` }) })
      : r.continue()));
    const replayStatus = new Promise((resolve) => played.on('response', (r) => {
      if (new URL(r.url()).pathname === '/api/v2/replays') resolve(r.status());
    }));
    await played.goto(`http://127.0.0.1:${port}/manifest.webmanifest`);
    await played.evaluate(() => localStorage.setItem('zandrixTestHooks', '1'));
    await openPage(played, port);
    await tapTarget(played, 'accept', 8000);
    await waitFor(played, (s) => s.scene === 'scripts/menu', 15000);
    await tapTarget(played, 'play', 8000);
    const inPlay = await waitFor(played, (s) => s.scene === 'scripts/playgame' && s.col > 0, 25000);
    if (inPlay && (await waitFor(played, (s) => s.hint, 3000))) {
      await sleep(600);
      const centre = toPage(CONTENT_W / 2, CONTENT_H / 2);
      await played.touchscreen.tap(centre.x, centre.y);
      await waitFor(played, (s) => !s.hint && !s.popup, 3000);
    }
    // Each column moved a few cells, turned now and then, and dropped: the well fills in seconds,
    // and its colours meet often enough for a score, which the game's draws decide.
    let over = null;
    const shifts = [0, -1, 2, -2, 1, -3, 3];
    for (let i = 0, until = Date.now() + 60000; inPlay && !over && Date.now() < until; i++) {
      const shift = shifts[i % shifts.length];
      for (let k = 0; k < Math.abs(shift); k++) await played.keyboard.press(shift < 0 ? 'ArrowLeft' : 'ArrowRight');
      if (i % 3 === 1) await played.keyboard.press('ArrowUp');
      await played.keyboard.press('Space');
      // Time for the next column to come: keys before it would go to nothing.
      await sleep(120);
      const s = await state(played);
      if (s.over) over = s;
    }
    const recorded = over && await played.evaluate(() => {
      try {
        return new TextDecoder().decode(FS.readFile('/documents/last_game.replay'));
      } catch (e) {
        return '';
      }
    });
    const header = recorded ? JSON.parse(recorded.slice(0, recorded.indexOf('\n'))) : {};
    check('a game played to its end in the page is recorded', !!over && header.score === over.score &&
      header.records > 0, over && `score ${over.score}, ${header.records} records`);
    await sleep(800);
    await shot(played, '10-game-over.png');
    await tapTarget(played, 'yes', 5000);
    await waitFor(played, (s) => s.upload, 5000);
    await sleep(500);
    await tapTarget(played, 'name', 3000);
    await sleep(300);
    await played.keyboard.type('webbot');
    await sleep(300);
    await shot(played, '11-upload.png');
    // Enter closes the keyboard and sends; OK sends where it did not.
    await played.keyboard.press('Enter');
    await sleep(300);
    if ((await state(played)).upload) await tapTarget(played, 'send', 3000);
    const status = await Promise.race([replayStatus, sleep(15000).then(() => null)]);
    const sent = await waitFor(played, (s) => s.scene === 'scripts/menu', 5000);
    check('after the score, its recording reaches the server (202)', status === 202 && !!sent,
      `${status}, then ${sent ? sent.scene : 'no menu'}`);
    let verdict = '';
    for (const until = Date.now() + 15000; status === 202 && Date.now() < until; await sleep(200)) {
      verdict = await new Promise((resolve) => execFile(serverBinary, ['admin', '--db', pageServer.db, 'list', 'webbot'],
        (err, out) => resolve(err ? String(err) : out.split('\n')[0])));
      if (!/\tpending/.test(verdict)) break;
    }
    check('the server\'s worker verifies the recorded score', /\tverified/.test(verdict),
      verdict.replace(/\t/g, ' ') + (/\tverified/.test(verdict) ? '' : ' ' + pageServer.log().slice(-400)));
    await scoring.close();

    // Without WebGL the game draws each pixel itself, over the whole canvas, and taps land on it.
    softBrowser = await launch(['--disable-webgl', '--disable-3d-apis']);
    const soft = await phonePage(softBrowser.defaultBrowserContext());
    watch(soft);
    await soft.goto(`http://127.0.0.1:${port}/manifest.webmanifest`);
    await soft.evaluate(() => localStorage.setItem('zandrixTestHooks', '1'));
    await openPage(soft, port);
    const softCanvas = await soft.evaluate(() => {
      const c = document.getElementById('canvas');
      return { w: c.width, h: c.height, gl: !!document.createElement('canvas').getContext('webgl') };
    });
    await waitFor(soft, (s) => s.scene === 'gdpr', 5000);
    await sleep(1200);
    await shot(soft, '8-no-webgl.png');
    const softTap = await tapTarget(soft, 'accept', 5000);
    const softMenu = softTap && await waitFor(soft, (s) => s.scene === 'scripts/menu', 15000);
    check('without WebGL a tap on the drawn ACCEPT reaches the menu', !softCanvas.gl && softCanvas.w === W &&
      softCanvas.h === H && !!softMenu, JSON.stringify(softCanvas));
    // A desktop window in landscape keeps the phone-shaped column between bars and goes on.
    // (Leaving the phone's emulation reloads the page.)
    await soft.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1, isMobile: false, hasTouch: false });
    await soft.waitForFunction(() => window.Module && Module.firstFrameMs && Module.zandrixTest, { timeout: 20000 });
    const wide0 = await state(soft);
    const wide1 = await waitFor(soft, (s) => s.frame > wide0.frame + 10, 3000);
    await shot(soft, '9-desktop-landscape.png');
    check('a desktop window in landscape is not asked to turn', !(await shown(soft, 'turn')) && !!wide1);
  } catch (e) {
    check('the run finished', false, e.message);
  } finally {
    const errors = logs.filter((l) => /page error|abort|exception/i.test(l));
    check('no errors on the page', errors.length === 0, errors.join(' | '));
    if (process.env.WEB_LOG) fs.writeFileSync(process.env.WEB_LOG, logs.join('\n'));
    await browser.close();
    if (softBrowser) await softBrowser.close();
    pageServer.stop();
    testServer.close();
  }
  const failed = results.filter((r) => !r.ok).length;
  console.log(`web: ${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
