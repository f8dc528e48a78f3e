// The live page in Debian's chromium: start a recording from the disk list, open the dialog with
// the quick-delete button, see it on the television, move to Yes with an arrow key, confirm with
// Enter and see the recording leave the disk list. Then the probe's crash, shown on the page with
// its signal, and a restart.
//   node browser_test.mjs TAPEMU TAPFILE PROBE_TAPFILE [TAPEMU_OPTION...]
// The node_modules folder with playwright-core is in $TOBRIN_NODE_MODULES; with $SCREENSHOT the
// page is saved there as a PNG while the dialog shows.
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { bound, makeDisk, serve, stop, until } from './live.mjs';

const require = createRequire(`${process.env.TOBRIN_NODE_MODULES}/`);
const { chromium } = require('playwright-core');
const [tapemu, tap, probe, ...options] = process.argv.slice(2);
bound(150);

// The dialog at (180, 212), 360 x 155: the frame colour of its title bar and body at the corners.
const kDialogFrame = [[180, 212], [539, 212], [180, 366], [539, 366]];
const kFrameColour = [0x46, 0x46, 0x46];

const disk = makeDisk({ 'Film.rec': 5000, 'News.rec': 3000 });
let server;
let browser;
try {
  server = await serve(tapemu, ['--disk', disk, ...options, tap]);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    timeout: 30000,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  page.setDefaultTimeout(30000);
  // Nothing but the receiver itself.
  await page.route('**/*', (route) =>
    new URL(route.request().url()).origin === new URL(server.url).origin ? route.continue()
      : route.abort());
  await page.goto(server.url);

  const film = page.locator('tr[data-path="/DataFiles/Film.rec"]');
  await film.locator('button').click();
  await page.locator('#now', { hasText: /block [1-9]\d* of 5000/ }).waitFor();

  const pixels = (points) => page.evaluate((points) => {
    const tv = document.getElementById('tv').getContext('2d');
    return points.map(([x, y]) => Array.from(tv.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, points);
  const dialogShown = async () =>
    (await pixels(kDialogFrame)).every((p) => p.every((c, i) => c === kFrameColour[i]));
  assert.equal(await dialogShown(), false, 'a dialog frame before the quick-delete key');

  await page.locator('[data-role="delete"]').click();
  // A remote of type 2 sends its own code for the key, which the plug-in translates.
  const type2 = options.includes('--model');
  await page.locator('#options', { hasText: type2 ? 'type 2' : 'type 1' }).waitFor();
  assert.match(await page.locator('#sent').textContent(), type2 ? /key 0x1004A$/ : /key 0x10026$/);
  await until('the dialog on the television', dialogShown);
  const before = await pixels([[243, 335], [383, 335]]);  // the two buttons
  await page.keyboard.press('ArrowLeft');
  await until('the highlight to move to Yes', async () =>
    JSON.stringify(await pixels([[243, 335], [383, 335]])) !== JSON.stringify(before));
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
  await page.keyboard.press('Enter');
  await until('the dialog to close', async () => !(await dialogShown()));

  await until('the recording to leave the disk list', async () => (await film.count()) === 0);
  assert.equal(await page.locator('tr[data-path="/DataFiles/News.rec"]').count(), 1);
  assert.match(await page.locator('#story').textContent(), /deleted "Film\.rec"/);
  console.log('the recording went through the dialog in the browser');

  stop(server);
  server = await serve(tapemu, ['--disk', disk, probe]);
  await page.goto(server.url);
  await page.locator('#link', { hasText: 'live' }).waitFor();
  // The probe's crash key writes through a null pointer.
  await page.evaluate(() =>
    fetch('/key', { method: 'POST', body: new URLSearchParams({ code: '0xE006' }) }));
  await page.locator('#crash', { hasText: 'signal 11 (SEGV)' }).waitFor();
  await page.locator('#restart').click();
  await page.locator('#crash').waitFor({ state: 'hidden' });
  console.log('the crash was shown with its signal, and the receiver restarted');
} finally {
  if (browser) await browser.close();
  stop(server, disk);
}
