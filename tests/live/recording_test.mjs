// Sessions on the live page recorded as scripts, each replayed by tapemu on the same disk with
// exit 0: a quick start, and a quick delete on a firmware whose first deletion fails, recorded
// after a deletion that met that failure before the recording began.
//   node recording_test.mjs TAPEMU TAPFILE [TAPEMU_OPTION...]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { bound, kBlock, makeDisk, serve, stop, until } from './live.mjs';

const [tapemu, tap, ...options] = process.argv.slice(2);
bound(170);

function ask(port, method, path, body = '') {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, timeout: 15000, headers: {
      'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body),
    } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('timeout', () => req.destroy(new Error(`${method} ${path}: no answer`)));
    req.on('error', reject);
    req.end(body);
  });
}

// A receiver served on its own disk, driven as the page drives it.
async function session(variant, steps, underneath = []) {
  const disk = makeDisk({ 'News.rec': 3000, 'Film.rec': 5000 });
  writeFileSync(`${disk}/MediaFiles/Concert.mkv`, '');
  truncateSync(`${disk}/MediaFiles/Concert.mkv`, 40000 * kBlock);
  const args = ['--disk', disk, ...options, ...variant, tap];
  const server = await serve(tapemu, args);
  const { port } = server;
  const state = async () => JSON.parse((await ask(port, 'GET', '/state')).text).state;
  const post = async (path, body) => {
    const answer = await ask(port, 'POST', path, body);
    assert.equal(answer.status, 200, `${path} ${body}: ${answer.text}`);
    return answer;
  };
  const r = {
    disk,
    port,
    state,
    key: (name) => post(`/key?name=${name}`),
    play: (path) => post('/play', `path=${encodeURIComponent(path)}`),
    until: (what, test) => until(what, async () => test(await state())),
    // A quick delete of what plays, Yes chosen with the left arrow and confirmed with OK.
    async deleteWithYes() {
      await r.key('delete');
      await r.until('the question', (s) => s.dialog === 'no');
      await r.key('left');
      await r.until('Yes selected', (s) => s.dialog === 'yes');
      await r.key('ok');
      await r.until('the question to close', (s) => s.dialog === null);
    },
  };
  try {
    await steps(r);
    const stopped = JSON.parse((await post('/record/stop', '')).text);
    assert.deepEqual(stopped.underneath, underneath, stopped.script.replace(/( [0-9A-F]{2}){8,}/g, ' ..'));
    if (underneath.length) return stopped.script;
    const script = `${disk}.tapemu`;
    writeFileSync(script, stopped.script);
    stop(server);
    await new Promise((resolve) => server.child.on('exit', resolve));
    const replay = spawnSync(tapemu, args.concat(script), { encoding: 'utf8' });
    rmSync(script);
    assert.equal(replay.status, 0, `the replay of\n${stopped.script}\n${replay.stdout}${replay.stderr}`);
    return stopped.script;
  } finally {
    stop(server, disk);
  }
}

// The README's walk-through: a media file stopped, and played again by the quick start.
await session([], async (r) => {
  await r.play('/DataFiles/News.rec');  // before the recording: the script starts afresh
  await r.key('stop');
  await ask(r.port, 'POST', '/record/start');
  await r.play('/MediaFiles/Concert.mkv');
  await r.until('Concert.mkv to move', (s) => s.playing && s.playing.block > 100);
  await r.key('stop');
  const stopped = await r.until('the playback to end', (s) => s.playing === null && s);
  // A viewer's pause: the plug-in keeps the place a tick after the end.
  await r.until('half a second', (s) => s.tick > stopped.tick + 50);
  await r.key('start');
  await r.until('Concert.mkv to play again', (s) => s.playing && s.playing.total > 0);
});
console.log('a quick start recorded on the page replayed with exit 0');

// The firmware's first deletion fails. A quick delete before the recording uses that failure up,
// but a recording starts the receiver as tapemu starts it: the quick delete recorded meets the
// failure again, as its replay does.
const failing = await session(['--fail', 'TAP_Hdd_Delete@1'], async (r) => {
  const deleteOne = async (name) => {
    await r.play(`/DataFiles/${name}`);
    await r.until(`${name} to move`, (s) => s.playing && s.playing.block > 0);
    await r.deleteWithYes();
    await until(`the side files of ${name} to go`, () =>
      !existsSync(`${r.disk}/DataFiles/${name}.nav`));
    assert.ok(existsSync(`${r.disk}/DataFiles/${name}`), `the failing deletion deleted ${name}`);
  };
  await deleteOne('News.rec');
  await ask(r.port, 'POST', '/record/start');
  await deleteOne('Film.rec');
});
assert.match(failing, /^restart afresh$/m);
assert.match(failing, /^expect absent \/DataFiles\/Film\.rec\.inf$/m);
assert.doesNotMatch(failing, /^expect absent \/DataFiles\/Film\.rec$/m);
console.log('a quick delete recorded on a firmware whose first deletion fails replayed with exit 0');

// A file removed by someone else while the plug-in deletes another whose name ends in its name:
// the recording says the disk changed underneath.
await session([], async (r) => {
  writeFileSync(`${r.disk}/DataFiles/m.rec`, '');
  await ask(r.port, 'POST', '/record/start');
  await r.play('/DataFiles/Film.rec');
  await r.until('Film.rec to move', (s) => s.playing && s.playing.block > 0);
  await r.deleteWithYes();
  rmSync(`${r.disk}/DataFiles/m.rec`);
  await until('Film.rec to be deleted', () => !existsSync(`${r.disk}/DataFiles/Film.rec`));
}, ['/DataFiles/m.rec']);
console.log('a file removed underneath while another was deleted was told');
