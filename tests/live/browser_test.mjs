// The live page in Debian's chromium: start a recording from the disk list, open the dialog with
// the quick-delete button, see it on the television and told in words, move to Yes with an arrow
// key, confirm with Enter and see the recording leave the disk list and the television go black.
// On the way: Enter on a focused Play button plays that file and answers no question, a redrawn
// list keeps the focus, a search finds a file beyond the rows shown, a picture that does not come
// freezes nothing, and the page passes axe-core's checks (with the enhanced contrast) at desktop
// and at phone size, where the television is on top, the remote under it, the buttons take a
// finger and a Play brings the television into view. Ten tabs share one stream and each presses
// a key; streams that are never read shut no page out, and a stream refused for want of places
// shows its reason and connects again. A quick delete recorded on the page is a script that
// replays with exit 0, and a recording during which the disk changed underneath says so. Then the probe's crash, shown as the receiver's state
// with its signal, and a restart; and a TAP that hangs, which a restart ends. Every console error
// and failed request fails the test, but those it makes on purpose.
//   node browser_test.mjs TAPEMU TAPFILE PROBE_TAPFILE [TAPEMU_OPTION...]
// The node_modules folder with playwright-core and @axe-core/playwright is in
// $TOBRIN_NODE_MODULES; with $SCREENSHOT the page is saved there as a PNG while the dialog shows,
// and at phone size beside it ("-phone.png").
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { bound, makeDisk, openStream, serve, stop, until } from './live.mjs';

const require = createRequire(`${process.env.TOBRIN_NODE_MODULES}/`);
const { chromium } = require('playwright-core');
const { AxeBuilder } = require('@axe-core/playwright');
const [tapemu, tap, probe, ...options] = process.argv.slice(2);
bound(240);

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

// Every violation of axe-core's rules, whatever its impact, and the enhanced contrast (7:1).
async function accessible(page, when) {
  const results = await new AxeBuilder({ page })
    .options({ rules: { 'color-contrast-enhanced': { enabled: true } } }).analyze();
  assert.deepEqual(results.violations.map((v) => `${v.id} (${v.impact}): ${v.help}: ` +
    v.nodes.map((n) => n.target.join(' ')).join(', ')), [], `accessibility ${when}`);
}

const black = (points) => points.every((p) => p.every((c) => c === 0));
const kScattered = [[60, 60], [360, 100], [200, 288], [360, 288], [520, 288], [360, 500],
  [660, 520]];

const disk = makeDisk({ 'Film.rec': 5000, 'News.rec': 3000 });
// More files than the list shows at once: the media files come after the recordings.
mkdirSync(`${disk}/MediaFiles/Archive`);
for (let i = 0; i < 600; i++) writeFileSync(`${disk}/MediaFiles/Archive/Clip ${i}.mp4`, 'x');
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
  await page.locator('#count', { hasText: 'The first 200 of 602 files shown' }).waitFor();
  const clip = page.locator('tr[data-path="/MediaFiles/Archive/Clip 599.mp4"]');
  assert.equal(await clip.count(), 0);
  await page.locator('#find').fill('clip 599');
  await clip.waitFor();
  assert.equal(await page.locator('#files tr').count(), 1);
  await page.locator('#find').fill('');
  await film.waitFor();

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
  // Quick delete from the page, Yes chosen with the arrow and confirmed with Enter.
  const deleteWithYes = async () => {
    await page.locator('[data-role="delete"]').click();
    await until('the dialog on the television', dialogShown);
    await page.locator('#tv').focus();
    await page.keyboard.press('ArrowLeft');
    await seen.filter({ hasText: '"Yes" is selected' }).waitFor();
    await page.keyboard.press('Enter');
  };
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
  await page.locator('#announce', { hasText: 'Delete question, No selected.' }).waitFor();

  // The shortcuts with the focus on the television.
  await page.locator('#tv').focus();
  const before = await pixels([[243, 335], [383, 335]]);  // the two buttons
  await page.keyboard.press('ArrowLeft');
  await until('the highlight to move to Yes', async () =>
    JSON.stringify(await pixels([[243, 335], [383, 335]])) !== JSON.stringify(before));
  await seen.filter({ hasText: '"Yes" is selected' }).waitFor();
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });

  await page.locator('#announce', { hasText: 'Yes selected.' }).waitFor();

  // Enter on another file's Play button plays that file; no OK reaches the question.
  await news.getByRole('button').focus();
  await page.keyboard.press('Enter');
  await page.locator('#now', { hasText: 'Plays the recording /DataFiles/News.rec.' }).waitFor();
  await until('the dialog to close', async () => !(await dialogShown()));
  assert.doesNotMatch(await page.locator('#sent').textContent(), /^OK/);
  await page.waitForTimeout(500);
  assert.equal(await film.count(), 1, 'Enter on a Play button deleted the recording');

  // A list redrawn (another file plays) keeps the focus where it was.
  const focusedPlay = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  await news.getByRole('button').focus();
  await page.evaluate(() => fetch('/play', { method: 'POST', body: 'path=/DataFiles/Film.rec',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }));
  await page.locator('#now', { hasText: 'Plays the recording /DataFiles/Film.rec.' }).waitFor();
  await page.locator('tr.playing[data-path="/DataFiles/Film.rec"]').waitFor();
  assert.equal(await focusedPlay(), 'Play /DataFiles/News.rec', 'the focus left with a redraw');
  await page.locator('#where', { hasText: /Block [1-9]\d* of 5000/ }).waitFor();
  await deleteWithYes();
  await until('the dialog to close', async () => !(await dialogShown()));
  await until('the recording to leave the disk list', async () => (await film.count()) === 0);
  assert.equal(await news.count(), 1);
  assert.match(await page.locator('#story').textContent(), /deleted "Film\.rec"/);
  await page.locator('#announce', { hasText: 'Film.rec deleted.' }).waitFor();
  // The television shows what the receiver shows: nothing plays, so black; after a reload too.
  await page.locator('#now', { hasText: 'Nothing plays.' }).waitFor();
  await until('the television to go black', async () => black(await pixels(kScattered)));
  await problems.go(server.url);
  await page.locator('#link', { hasText: /^live$/ }).waitFor();
  await news.waitFor();
  await page.waitForTimeout(500);
  assert.ok(black(await pixels(kScattered)), 'the picture of a playback that ended');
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
  for (const selector of ['#files button', '#restart', '[data-role="ok"]']) {
    const b = await page.locator(selector).first().boundingBox();
    assert.ok(b.width >= 44 && b.height >= 44, `${selector} is ${b.width} x ${b.height}`);
  }
  await news.getByRole('button').scrollIntoViewIfNeeded();
  await news.getByRole('button').click();
  await page.locator('#where', { hasText: /Block [1-9]\d* of 3000/ }).waitFor();
  const tvBox = await box('#television');
  assert.ok(tvBox.y >= -1 && tvBox.y < 844, `the television at ${tvBox.y} after a Play`);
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

  // A quick delete recorded as a scenario: the download replays it and exits 0.
  await page.locator('#record').click();
  await page.locator('#record', { hasText: 'Stop recording' }).waitFor();
  await news.getByRole('button').click();
  await page.locator('#where', { hasText: /Block [1-9]\d* of 3000/ }).waitFor();
  await deleteWithYes();
  await until('the recording to leave the disk list', async () => (await news.count()) === 0);
  await page.locator('#record').click();
  await page.locator('#recorded').waitFor();
  assert.equal(await page.locator('#underneath').isVisible(), false);
  const download = page.waitForEvent('download');
  await page.locator('#recorded a').click();
  const script = join(disk, '..', `${basename(disk)}.tapemu`);
  await (await download).saveAs(script);
  assert.match(readFileSync(script, 'utf8'), /^expect absent \/DataFiles\/News\.rec$/m);
  const replay = spawnSync(tapemu, ['--disk', disk, ...options, tap, script], { encoding: 'utf8' });
  rmSync(script);
  assert.equal(replay.status, 0, `the replay: ${replay.stdout}${replay.stderr}`);
  // The disk changed underneath while recording: the page says so.
  await page.locator('#record').click();
  await page.locator('#record', { hasText: 'Stop recording' }).waitFor();
  writeFileSync(`${disk}/DataFiles/Extra.rec`, '');
  await page.locator('tr[data-path="/DataFiles/Extra.rec"]').waitFor();
  await page.locator('#record').click();
  await page.locator('#underneath', { hasText: /changed meanwhile .*Extra\.rec/ }).waitFor();
  console.log('a quick delete recorded on the page replayed with exit 0; a change underneath told');

  // Ten tabs of the page in one browser: one stream between them, and a key from each.
  const tabs = [];
  for (let i = 0; i < 10; i++) {
    const tab = await context.newPage();
    tab.setDefaultTimeout(30000);
    tabs.push({ tab, problems: watch(tab) });
    await tab.goto(server.url);
  }
  for (const { tab } of tabs) await tab.locator('#link', { hasText: /^live$/ }).waitFor();
  for (const { tab } of tabs) {
    await tab.locator('#clock', { hasText: /^tick \d+/ }).waitFor();
    const answer = tab.waitForResponse((r) => r.url().endsWith('/key'));
    await tab.locator('[data-role="up"]').click();
    assert.equal((await answer).status(), 200);
  }
  for (const { tab, problems: theirs } of tabs) {
    await tab.close();
    theirs.none('in ten tabs');
  }
  console.log('ten tabs of the page took a key each');

  // Eight streams that never read, from addresses of their own: the page still connects.
  await problems.go('about:blank');
  const streams = [];
  for (let i = 2; i < 10; i++)
    streams.push(await openStream(server.port, { from: `127.0.0.${i}` }).catch(() => null));
  await page.waitForTimeout(1200);
  await problems.go(server.url);
  await page.locator('#link', { hasText: /^live$/ }).waitFor();
  streams.forEach((s) => s && s.destroy());
  streams.length = 0;
  console.log('streams that were never read shut no page out');

  // Every place taken by streams that read: the page tells why and connects once one is free.
  await problems.go('about:blank');
  await until('every place for a page taken', async () => {
    try {
      streams.push(await openStream(server.port, { from: `127.0.0.${10 + streams.length}`,
        reads: true }));
    } catch {
      // The page's last stream holds a place until the server notices it is gone.
      await new Promise((r) => setTimeout(r, 200));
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
  // The crash is the receiver's state: no picture, nothing plays, no clock, not "live".
  await page.locator('#link', { hasText: 'the receiver has stopped' }).waitFor();
  await page.locator('#now', { hasText: 'Nothing plays: the receiver has stopped.' }).waitFor();
  await page.locator('#clock', { hasText: /^stopped at tick/ }).waitFor();
  assert.ok(black(await pixels(kScattered)), 'a picture after the crash');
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
