// The live page in Debian's chromium: start a recording from the disk list, open the dialog with
// the quick-delete button, see it on the television and told in words, move to Yes with an arrow
// key, confirm with Enter and see the recording leave the disk list. On the way: Enter on a
// focused Play button plays that file and answers no question, a picture that does not come
// freezes nothing, a refused event stream shows its reason and connects again, and the page
// passes an accessibility check at desktop and at phone size, where the television is on top and
// the remote under it. Then the probe's crash, shown with its signal, and a restart; and a TAP
// that hangs, which a restart ends. Every console error and failed request fails the test, but
// those it makes on purpose.
//   node browser_test.mjs TAPEMU TAPFILE PROBE_TAPFILE [TAPEMU_OPTION...]
// The node_modules folder with playwright-core and @axe-core/playwright is in
// $TOBRIN_NODE_MODULES; with $SCREENSHOT the page is saved there as a PNG while the dialog shows,
// and at phone size beside it ("-phone.png").
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { get } from 'node:http';
import { bound, makeDisk, serve, stop, until } from './live.mjs';

const require = createRequire(`${process.env.TOBRIN_NODE_MODULES}/`);
const { chromium } = require('playwright-core');
const { AxeBuilder } = require('@axe-core/playwright');
const [tapemu, tap, probe, ...options] = process.argv.slice(2);
bound(170);

// The dialog at (180, 212), 360 x 155: the frame colour of its title bar and body at the corners.
const kDialogFrame = [[180, 212], [539, 212], [180, 366], [539, 366]];
const kFrameColour = [0x46, 0x46, 0x46];
const kLoopKey = '0xE00D';  // the probe's key that never returns
const kCrashKey = '0xE006';  // the probe's key that writes through a null pointer

// The page's console errors, uncaught errors, failed requests and refused ones, as they come.
// Requests that a navigation of the test's own cuts off are not the page's fault.
function watch(page) {
  const problems = [];
  let leaving = false;
  page.on('console', (message) => {
    if (message.type() === 'error')
      problems.push(`console: ${message.text()} (${message.location().url})`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('requestfailed', (request) => {
    const error = request.failure()?.errorText;
    if (!(leaving && error === 'net::ERR_ABORTED'))
      problems.push(`failed: ${request.method()} ${request.url()} ${error}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400)
      problems.push(`answered ${response.status()}: ${response.request().method()} ` +
        response.url());
  });
  return {
    async go(url) {
      leaving = true;
      try {
        await page.goto(url);
        await page.waitForTimeout(300);
      } finally {
        leaving = false;
      }
    },
    // The problems a step made on purpose: at least one, each matching.
    expected(pattern, what) {
      const mine = problems.filter((p) => pattern.test(p));
      assert.ok(mine.length > 0, `${what}: no failed request seen`);
      for (const p of mine) problems.splice(problems.indexOf(p), 1);
    },
    none(when) {
      assert.deepEqual(problems, [], `console errors or failed requests ${when}`);
    },
  };
}

async function accessible(page, when) {
  const results = await new AxeBuilder({ page }).analyze();
  const bad = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(bad.map((v) => `${v.id} (${v.impact}): ${v.help}: ` +
    v.nodes.map((n) => n.target.join(' ')).join(', ')), [], `accessibility ${when}`);
}

// Event streams of the test's own, each holding one of the server's places for pages.
function openStream(port) {
  return new Promise((resolve, reject) => {
    const request = get({ host: '127.0.0.1', port, path: '/events', agent: false }, (response) => {
      response.resume();
      if (response.statusCode === 200) resolve(request);
      else reject(new Error(`the stream was answered ${response.statusCode}`));
    });
    request.on('error', reject);
  });
}

const disk = makeDisk({ 'Film.rec': 5000, 'News.rec': 3000 });
let server;
let browser;
try {
  server = await serve(tapemu, ['--disk', disk, ...options, tap]);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    timeout: 30000,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  const problems = watch(page);
  // Nothing but the receiver itself.
  await page.route('**/*', (route) =>
    new URL(route.request().url()).origin === new URL(server.url).origin ? route.continue()
      : route.abort());
  await page.goto(server.url);
  await page.locator('#link', { hasText: 'live' }).waitFor();
  const film = page.locator('tr[data-path="/DataFiles/Film.rec"]');
  const news = page.locator('tr[data-path="/DataFiles/News.rec"]');
  await film.waitFor();
  await accessible(page, 'at desktop size');

  await page.getByRole('button', { name: 'Play /DataFiles/Film.rec' }).click();
  await page.locator('#now', { hasText: 'Plays the recording /DataFiles/Film.rec.' }).waitFor();
  await page.locator('#where', { hasText: /Block [1-9]\d* of 5000/ }).waitFor();

  const pixels = (points) => page.evaluate((points) => {
    const tv = document.getElementById('tv').getContext('2d');
    return points.map(([x, y]) => Array.from(tv.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, points);
  const dialogShown = async () =>
    (await pixels(kDialogFrame)).every((p) => p.every((c, i) => c === kFrameColour[i]));
  const seen = page.locator('#seen');
  assert.equal(await dialogShown(), false, 'a dialog frame before the quick-delete key');

  // The picture of the dialog is aborted once; the television still shows it.
  let aborted = 0;
  await page.route('**/screen', (route) => (aborted++ === 0 ? route.abort() : route.continue()));
  await page.locator('[data-role="delete"]').click();
  // A remote of type 2 sends its own code for the key, which the plug-in translates.
  const type2 = options.includes('--model');
  await page.locator('#options', { hasText: type2 ? 'type 2' : 'type 1' }).waitFor();
  assert.match(await page.locator('#sent').textContent(), type2 ? /key 0x1004A$/ : /key 0x10026$/);
  await until('the dialog on the television after an aborted picture', dialogShown);
  await page.unroute('**/screen');
  assert.ok(aborted >= 2, 'the dialog\'s picture was not fetched again');
  problems.expected(/\/screen/, 'the aborted picture');
  await seen.filter({ hasText: 'asks whether to delete' }).filter({ hasText: '"No" is selected' })
    .waitFor();

  // The shortcuts with the focus on the television.
  await page.locator('#tv').focus();
  const before = await pixels([[243, 335], [383, 335]]);  // the two buttons
  await page.keyboard.press('ArrowLeft');
  await until('the highlight to move to Yes', async () =>
    JSON.stringify(await pixels([[243, 335], [383, 335]])) !== JSON.stringify(before));
  await seen.filter({ hasText: '"Yes" is selected' }).waitFor();
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });

  // Enter on another file's Play button plays that file; no OK reaches the question.
  await news.getByRole('button').focus();
  await page.keyboard.press('Enter');
  await page.locator('#now', { hasText: 'Plays the recording /DataFiles/News.rec.' }).waitFor();
  await until('the dialog to close', async () => !(await dialogShown()));
  assert.doesNotMatch(await page.locator('#sent').textContent(), /^OK/);
  await page.waitForTimeout(500);
  assert.equal(await film.count(), 1, 'Enter on a Play button deleted the recording');

  await film.getByRole('button').click();
  await page.locator('#now', { hasText: 'Plays the recording /DataFiles/Film.rec.' }).waitFor();
  await page.locator('#where', { hasText: /Block [1-9]\d* of 5000/ }).waitFor();
  await page.locator('[data-role="delete"]').click();
  await until('the dialog on the television', dialogShown);
  await page.locator('#tv').focus();
  await page.keyboard.press('ArrowLeft');
  await seen.filter({ hasText: '"Yes" is selected' }).waitFor();
  await page.keyboard.press('Enter');
  await until('the dialog to close', async () => !(await dialogShown()));
  await until('the recording to leave the disk list', async () => (await film.count()) === 0);
  assert.equal(await news.count(), 1);
  assert.match(await page.locator('#story').textContent(), /deleted "Film\.rec"/);
  console.log('the recording went through the dialog in the browser; Enter on Play played');

  // A phone held upright: everything in its width, the television on top, the remote under it.
  await page.setViewportSize({ width: 390, height: 844 });
  const box = (selector) => page.locator(selector).boundingBox();
  const [television, remote, files] = [await box('#television'), await box('#remote'),
    await box('#disk')];
  assert.ok(television.y + television.height <= remote.y, 'the remote under the television');
  assert.ok(remote.y + remote.height <= files.y, 'the disk under the remote');
  for (const b of [television, remote, files]) assert.ok(b.x >= 0 && b.x + b.width <= 390);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390),
    'the page is wider than the phone');
  await accessible(page, 'at phone size');
  await news.getByRole('button').click();
  await page.locator('#where', { hasText: /Block [1-9]\d* of 3000/ }).waitFor();
  await page.locator('[data-role="delete"]').click();
  await seen.filter({ hasText: 'asks whether to delete' }).waitFor();
  await until('the dialog on the television', dialogShown);
  if (process.env.SCREENSHOT)
    await page.screenshot({ path: process.env.SCREENSHOT.replace(/\.png$/, '-phone.png'),
      fullPage: true });
  await page.locator('[data-role="exit"]').click();
  await until('the dialog to close', async () => !(await dialogShown()));
  console.log('at phone size, the television on top, the remote under it, and both work');
  await page.setViewportSize({ width: 1400, height: 1000 });

  // Every place for a page taken: the page tells why and connects once one is free.
  await problems.go('about:blank');
  const streams = [];
  await until('every place for a page taken', async () => {
    try {
      streams.push(await openStream(server.port));
    } catch {
      // The page's last stream holds a place until the server notices it is gone.
    }
    return streams.length === 8;
  });
  await problems.go(server.url);
  await page.locator('#link', { hasText: /Too many pages are open\. Retrying in/ }).waitFor();
  streams.forEach((s) => s.destroy());
  await page.locator('#link', { hasText: /^live$/ }).waitFor();
  problems.expected(/\/events/, 'the refused event stream');
  console.log('a refused event stream showed its reason and connected again');
  await problems.go('about:blank');
  problems.none('with the plug-in');

  stop(server);
  server = await serve(tapemu, ['--disk', disk, probe]);
  await problems.go(server.url);
  await page.locator('#link', { hasText: 'live' }).waitFor();
  const key = (code) => page.evaluate((code) =>
    fetch('/key', { method: 'POST', body: new URLSearchParams({ code }) }).then((r) => r.status),
  code);
  await key(kCrashKey);
  await page.locator('#crash', { hasText: 'signal 11 (SEGV)' }).waitFor();
  await page.locator('#restart').click();
  await page.locator('#crash').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#sent').textContent(), '');
  problems.expected(/\/key/, 'the key that crashed the TAP');
  console.log('the crash was shown with its signal, and the receiver restarted');

  // A TAP that hangs, with no --timeout: a restart ends it.
  await until('the receiver to take keys', async () => (await key('0x10001')) === 200);
  const hung = key(kLoopKey);
  await page.waitForTimeout(300);
  const restart = page.waitForResponse((r) => r.url().endsWith('/restart'));
  await page.locator('#restart').click();
  assert.equal((await restart).status(), 200);
  assert.notEqual(await hung, 200);
  await until('the receiver to take keys again', async () => (await key('0x10001')) === 200);
  problems.expected(/\/key/, 'the key the hung TAP never answered');
  await problems.go('about:blank');
  problems.none('with the probe');
  console.log('a TAP that hung was ended by a restart');
} finally {
  if (browser) await browser.close();
  stop(server, disk);
}
