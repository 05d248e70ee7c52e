// A fresh visit as a phone on a slow mobile network: the bytes that came over the wire before the
// game's first frame, the time of that frame and the time the page first showed anything.
// Used by phone.test.js; run alone it measures N visits of URL and prints median and range:
//   node tests/web/firstscreen.js http://127.0.0.1:8080/ [N]
'use strict';

const W = 412, H = 915, DPR = 2.6;
const PHONE_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
  'Chrome/124.0 Mobile Safari/537.36';
// The Fast-3G profile of the browser's developer tools.
const FAST_3G = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };
const LAUNCH_ARGS = ['--no-sandbox', '--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--no-first-run',
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding'];

async function phonePage(context) {
  const page = await context.newPage();
  await page.setUserAgent(PHONE_UA);
  await page.setViewport({ width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true });
  return page;
}

// One visit in a context of its own (nothing cached, no service worker yet); shot, when given,
// is a screenshot taken a second after the page came, while the game still loads.
async function coldVisit(browser, url, shot) {
  const context = await browser.createBrowserContext();
  try {
    const page = await phonePage(context);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', FAST_3G);
    await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 60000 });
    if (shot) {
      await new Promise((r) => setTimeout(r, 1000));
      await page.screenshot({ path: shot });
    }
    await page.waitForFunction(() => window.Module && Module.firstFrameMs, { timeout: 60000, polling: 50 });
    return await page.evaluate(() => {
      const first = Module.firstFrameMs;
      const nav = performance.getEntriesByType('navigation')[0];
      const files = performance.getEntriesByType('resource').filter((e) => e.startTime <= first)
        .map((e) => ({ url: new URL(e.name).pathname, bytes: e.transferSize, end: e.responseEnd }));
      files.unshift({ url: new URL(nav.name).pathname, bytes: nav.transferSize, end: nav.responseEnd });
      const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      return { firstFrameMs: first, splashMs: paint ? paint.startTime : null,
        bytes: files.reduce((n, f) => n + f.bytes, 0), files };
    });
  } finally {
    await context.close();
  }
}

function summary(values) {
  const v = values.slice().sort((a, b) => a - b);
  const median = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return { median, min: v[0], max: v[v.length - 1] };
}

module.exports = { W, H, DPR, PHONE_UA, FAST_3G, LAUNCH_ARGS, phonePage, coldVisit, summary };

if (require.main === module) {
  (async () => {
    const puppeteer = require('puppeteer-core');
    const url = process.argv[2] || 'http://127.0.0.1:8080/';
    const n = Number(process.argv[3] || 3);
    const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      headless: true, args: LAUNCH_ARGS });
    const runs = [];
    for (let i = 0; i < n; i++) {
      const r = await coldVisit(browser, url);
      runs.push(r);
      console.log(`visit ${i + 1}: ${r.bytes} bytes, first frame ${r.firstFrameMs.toFixed(0)} ms, ` +
        `page shown ${r.splashMs === null ? '-' : r.splashMs.toFixed(0)} ms: ` +
        r.files.map((f) => `${f.url} ${f.bytes}`).join(', '));
    }
    await browser.close();
    const show = (name, s, unit) => console.log(`${name}: median ${s.median.toFixed(0)} ${unit} ` +
      `(${s.min.toFixed(0)} to ${s.max.toFixed(0)})`);
    show('bytes before the first frame', summary(runs.map((r) => r.bytes)), 'bytes');
    show('first frame', summary(runs.map((r) => r.firstFrameMs)), 'ms');
    if (runs.every((r) => r.splashMs !== null)) show('page shown', summary(runs.map((r) => r.splashMs)), 'ms');
  })().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
