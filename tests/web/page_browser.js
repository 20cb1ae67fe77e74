// Opens ggx-live's status page in Debian's chromium, driven through its
// DevTools protocol by npm "puppeteer-core", for the page's tests and the
// README's screenshot. The browser reaches loopback alone: no name resolves,
// there is no proxy, and nothing in the background fetches anything.
//
// usage: node page_browser.js watch URL
//          prints the page as it is, one JSON line each time it changes, until
//          SIGTERM (then once more, and ends); see observe() for the fields
//        node page_browser.js screenshot URL FILE WIDTH
//          waits for the first picture and the sources, then writes a PNG of
//          the whole page, WIDTH pixels wide
'use strict';
const puppeteer = require('puppeteer-core');

const [mode, url, file, widthText] = process.argv.slice(2);

function launch() {
  return puppeteer.launch({
    executablePath: process.env.GGX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // SIGTERM ends a watch here, with a last report: the browser closes after it.
    handleSIGTERM: false,
    args: [
      '--no-sandbox',
      '--no-proxy-server',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      '--disable-extensions',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// The page as a user sees it: the picture read back from the canvas at each
// display pixel's centre, in the events' own form (32 rows of 24 hex digits,
// the leftmost pixel in the highest bit), and the sources table's names.
function observe() {
  const canvas = document.getElementById('panels');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const lit = (x, y) => {
    const [cx, cy] = window.ggxPixelCentre(x, y);
    const red = pixels[(Math.floor(cy) * canvas.width + Math.floor(cx)) * 4];
    return red > 128;
  };
  let picture = '';
  for (let y = 0; y < 32; ++y) {
    for (let x = 0; x < 96; x += 4) {
      let nibble = 0;
      for (let bit = 0; bit < 4; ++bit) nibble |= lit(x + bit, y) ? 8 >> bit : 0;
      picture += nibble.toString(16);
    }
  }
  // Grey lighter than the panels' frames on or inside a panel: a label drawn over it.
  const cell = window.ggxPixelCentre(1, 0)[0] - window.ggxPixelCentre(0, 0)[0];
  let labelsOverPanels = 0;
  for (const [x0, y0] of [[0, 0], [48, 0], [0, 16], [48, 16]]) {
    const [left, top] = window.ggxPixelCentre(x0, y0);
    const [right, bottom] = window.ggxPixelCentre(x0 + 47, y0 + 15);
    for (let y = Math.floor(top - cell); y <= bottom + cell; ++y) {
      for (let x = Math.floor(left - cell); x <= right + cell; ++x) {
        const at = (y * canvas.width + x) * 4;
        const grey = pixels[at] === pixels[at + 1] && pixels[at + 1] === pixels[at + 2];
        if (grey && pixels[at] > 70) ++labelsOverPanels;
      }
    }
  }
  const rows = [...document.querySelectorAll('#sources tbody tr')];
  return {
    pictures: window.ggxPictures || 0,
    connection: document.getElementById('connection').textContent,
    picture,
    labelsOverPanels,
    names: rows.map((row) => row.cells[0].textContent),
    protocols: rows.map((row) => row.cells[1].textContent),
    port: (document.querySelector('#line dd') || {textContent: ''}).textContent,
    // Markup a source could have smuggled in, and what its script would set.
    markup: document.querySelectorAll('#sources script, #sources img, #sources *[onerror]').length,
    ran: typeof window.ggxRan === 'undefined' ? 'unset' : String(window.ggxRan),
  };
}

async function open(browser) {
  const page = await browser.newPage();
  const elsewhere = [];
  const origin = new URL(url).origin;
  page.on('request', (request) => {
    if (!request.url().startsWith(origin + '/')) elsewhere.push(request.url());
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  // Not "load" or "networkidle": the live page never stops loading.
  await page.goto(url, {waitUntil: 'domcontentloaded'});
  return {page, elsewhere, errors};
}

async function watch(browser) {
  const {page, elsewhere, errors} = await open(browser);
  let last = '';
  let stopping = false;
  const report = async () => {
    const line = JSON.stringify({...(await page.evaluate(observe)), elsewhere, errors});
    if (line !== last) {
      process.stdout.write(line + '\n');
      last = line;
    }
  };
  process.on('SIGTERM', () => { stopping = true; });
  while (!stopping) {
    await report();
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  last = '';
  await report();
}

async function screenshot(browser) {
  const width = Number(widthText);
  const {page} = await open(browser);
  await page.setViewport({width, height: 800});
  await page.waitForFunction(
      () => window.ggxPictures >= 1 && document.querySelector('#sources tbody tr') !== null,
      {timeout: 15000});
  // One more status event, so the rates are no longer those of a page just opened.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await page.screenshot({path: file, fullPage: true});
}

(async () => {
  const browser = await launch();
  try {
    await (mode === 'screenshot' ? screenshot(browser) : watch(browser));
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(String(error));
  process.exit(1);
});
