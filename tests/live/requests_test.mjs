// The safety rules of tapemu --serve, request by request, and a crash of the TAP shown with its
// signal; the emulator keeps running through every refused request and through files that
// vanish while the disk is listed. Without --disk, a restart keeps the one temporary disk. A TAP
// that hangs: a full command line is refused at once, a restart ends the process with all it
// started, and SIGTERM or SIGKILL of the server leaves nothing running. Two addresses' streams
// cannot hold every place for pages. A TAP file built anew
// while it is served is loaded by a restart.
//   node requests_test.mjs TAPEMU PROBE_TAPFILE
import assert from 'node:assert/strict';
import {
  copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync,
  truncateSync, writeFileSync,
} from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  bound, emulatorProcess, kBlock, makeDisk, openStream, processGroup, processTree, serve, stop,
  until,
} from './live.mjs';

const [tapemu, probe] = process.argv.slice(2);
bound(170);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kLoopKey = '0xE00D';  // the probe's key that never returns
const kCrashKey = '0xE006';  // the probe's key that writes through a null pointer
const kForgeKey = '0xE012';  // the probe's key that writes replies of its own to the server

// A request as written, with no body and no length; resolves with the status line.
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(text));
    let reply = '';
    socket.setTimeout(3000, () => socket.destroy(new Error(`no answer to ${text.split('\r')[0]}`)));
    socket.on('data', (d) => {
      reply += d;
      if (reply.includes('\r\n')) {
        socket.destroy();
        resolve(reply.slice(0, reply.indexOf('\r\n')));
      }
    });
    socket.on('error', reject);
  });
}

// The whole answer to a request as written, up to the server's close or half a second.
function rawAll(port, text) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(text));
    let reply = '';
    const done = () => {
      socket.destroy();
      resolve(reply);
    };
    const timer = setTimeout(done, 500);
    socket.on('data', (d) => { reply += d; });
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(reply);
    });
    socket.on('error', reject);
  });
}

function ask(port, method, path, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const options = { host: '127.0.0.1', port, method, path, headers, timeout: 15000 };
    const req = request(options, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('timeout', () => req.destroy(new Error(`${method} ${path}: no answer`)));
    req.on('error', reject);
    if (body !== undefined) {
      req.setHeader('Content-Type', 'application/x-www-form-urlencoded');
      req.setHeader('Content-Length', Buffer.byteLength(body));
      req.end(body);
    } else {
      req.end();
    }
  });
}

const disk = makeDisk({ 'News.rec': 100 });
// A name in Latin-1, as an older firmware wrote it: its bytes go to the page and back as they are.
const latin1 = Buffer.concat([Buffer.from(`${disk}/DataFiles/Caf`), Buffer.from([0xe9]),
  Buffer.from('.rec')]);
writeFileSync(latin1, '');
truncateSync(latin1, 1000 * kBlock);
writeFileSync(`${disk}/ProgramFiles/FirmwareTMS.dat`, '');
// A file with a second name elsewhere: the disk does not let the TAP reach it.
writeFileSync(`${disk}/ProgramFiles/original.rec`, 'x');
linkSync(`${disk}/ProgramFiles/original.rec`, `${disk}/DataFiles/Linked.rec`);
let server;
try {
  server = await serve(tapemu, ['--disk', disk, probe]);
  const { port } = server;
  const local = { Host: `127.0.0.1:${port}` };
  const get = (path, host = local.Host) => ask(port, 'GET', path, { headers: { Host: host } });
  const post = (path, body, headers = {}) =>
    ask(port, 'POST', path, { headers: { ...local, ...headers }, body });
  const page = { Origin: `http://127.0.0.1:${port}` };
  const elsewhere = { Origin: 'http://evil.example' };

  const cases = [
    // what, request, status (one after the other, as a page sends them)
    ['a page', () => get('/'), 200],
    ['by the name localhost', () => get('/', `localhost:${port}`), 200],
    ['another name (DNS rebinding)', () => get('/', `evil.example:${port}`), 403],
    ['a name that only begins like localhost', () => get('/state', 'localhost.evil.example'), 403],
    ['a key from the page', () => post('/key', 'code=0x10001', page), 200],
    ['a key from another site', () => post('/key', 'code=0x10001', elsewhere), 403],
    ['a key by GET', () => get('/key?code=0x10001'), 405],
    ['a restart by GET', () => get('/restart'), 405],
    ['a key that is no number', () => post('/key', 'code=0x1zz'), 400],
    ['a key above 32 bits', () => post('/key', 'code=0x100000000'), 400],
    ['a key without code', () => post('/key', 'key=1'), 400],
    ['a path out of the disk', () => post('/play', 'path=/DataFiles/../../etc/passwd'), 400],
    ['a relative path', () => post('/play', 'path=DataFiles/News.rec'), 400],
    ['a path with a zero byte', () => post('/play', 'path=/DataFiles/News.rec%00.txt'), 400],
    ['a file that is not there', () => post('/play', 'path=/DataFiles/Missing.rec'), 404],
    ['a side file the list leaves out', () => post('/play', 'path=/DataFiles/News.rec.inf'), 404],
    ['a file outside the list', () => post('/play', 'path=/ProgramFiles/FirmwareTMS.dat'), 404],
    ['a file with a second name', () => post('/play', 'path=/DataFiles/Linked.rec'), 404],
    ['key code 0, no key', () => post('/key', 'code=0'), 400],
    ['a key by name, from a script', () => post('/key?name=ok', ''), 200],
    ['a key by name in the body', () => post('/key', 'name=blue'), 200],
    ['a number key by name', () => post('/key', 'name=7'), 200],
    ['a name no key has', () => post('/key', 'name=power'), 400],
    ['a name that is no name', () => post('/key', 'name=OK%0A'), 400],
    ['the log to download', () => get('/log.txt'), 200],
    ['no recording to download yet', () => get('/recording.tapemu'), 404],
    ['no recording to stop', () => post('/record/stop', ''), 409],
    ['a recording by GET', () => get('/record/start'), 405],
    ['the icon', () => get('/icon.svg'), 200],
    ['the icon where browsers look', () => get('/favicon.ico'), 204],
    ['a file that is', () => post('/play', 'path=/DataFiles/News.rec'), 200],
    ['a body too large', () => post('/key', 'code=1&pad=' + 'x'.repeat(5000)), 413],
    ['an address too long', () => get('/' + 'x'.repeat(9000)), 414],
    // Each field costs libmicrohttpd memory: a few hundred ran out without any answer.
    ['a key with 300 fields', () => post(`/key?${'a=1&'.repeat(299)}name=ok`, ''), 431],
    ['a page with 300 headers', () => ask(port, 'GET', '/state', { headers: {
      ...local, ...Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`X-${i}`, 'y'])) } }),
    431],
    ['a key with 100 fields', () => post(`/key?${'a=1&'.repeat(99)}name=ok`, ''), 200],
    ['no such page', () => get('/etc/passwd'), 404],
  ];
  for (const [what, reply, status] of cases) {
    const answer = await reply();
    assert.equal(answer.status, status, `${what}: ${answer.text}`);
    if (status >= 400) assert.ok(answer.text.trim().length > 0, `${what}: a reason`);
  }

  // What can be read two ways is refused once, before it is acted on; HEAD answers with no body.
  const host = `Host: 127.0.0.1:${port}\r\n`;
  for (const [what, text] of [
    ['two Host headers', `GET /state HTTP/1.1\r\n${host}Host: evil.example\r\n\r\n`],
    ['two lengths', `POST /key HTTP/1.1\r\n${host}Content-Length: 6\r\nContent-Length: 60\r\n` +
      '\r\ncode=1'],
    ['a length beyond any number', `POST /key HTTP/1.1\r\n${host}` +
      'Content-Length: 99999999999999999999\r\n\r\n'],
    ['a length below zero', `POST /key HTTP/1.1\r\n${host}Content-Length: -1\r\n\r\n`],
    ['a length and chunks', `POST /key HTTP/1.1\r\n${host}Content-Length: 6\r\n` +
      'Transfer-Encoding: chunked\r\n\r\n'],
  ]) {
    const reply = await rawAll(port, text);
    assert.match(reply, /^HTTP\/1\.1 400 Bad Request\r\n/, what);
    assert.equal(reply.split('HTTP/1.1').length, 2, `${what}: ${JSON.stringify(reply)}`);
  }
  const head = await rawAll(port, `HEAD /events HTTP/1.1\r\n${host}Connection: close\r\n\r\n`);
  assert.match(head, /^HTTP\/1\.1 200 OK\r\n/);
  assert.ok(head.endsWith('\r\n\r\n'), `HEAD /events sent a body: ${JSON.stringify(head)}`);

  // Streams that read, four from each of two addresses, hold every place: a page from a third
  // still gets one, and they cannot take it back.
  const readers = [];
  for (const from of ['127.0.0.2', '127.0.0.3'])
    for (let i = 0; i < 4; i++) readers.push(await openStream(port, { from, reads: true }));
  readers.push(await openStream(port, { reads: true }));
  await assert.rejects(openStream(port, { from: '127.0.0.2', reads: true }), /answered 503/);
  readers.forEach((r) => r.destroy());

  const state = async () => JSON.parse((await get('/state')).text);
  // The screen as a PNG, and the log with the keys the script pressed.
  const png = await new Promise((resolve, reject) => {
    request({ host: '127.0.0.1', port, path: '/screen.png', headers: local }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ type: res.headers['content-type'], bytes: Buffer.concat(parts) }));
    }).on('error', reject).end();
  });
  assert.equal(png.type, 'image/png');
  assert.equal(png.bytes.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.bytes.readUInt32BE(16), 720);
  const log = (await get('/log.txt')).text;
  assert.match(log, /0x1001E/);
  const tick = (await state()).state.tick;
  await until('the ticks to go on', async () => (await state()).state.tick > tick);
  assert.equal((await state()).state.playing.path, '/DataFiles/News.rec');
  assert.ok((await state()).disk.files.some((f) => f.path === '/DataFiles/Caf\u00e9.rec'));
  assert.ok(!(await state()).disk.files.some((f) => f.path === '/DataFiles/Linked.rec'));
  assert.equal((await post('/play', 'path=/DataFiles/Caf%E9.rec')).status, 200);
  assert.equal((await state()).state.playing.path, '/DataFiles/Caf\u00e9.rec');

  // The probe's crash key writes through a null pointer.
  const crash = await post('/key', 'code=0xE006');
  assert.match(crash.text, /signal 11 \(SEGV\)/);
  assert.equal((await post('/key', 'code=0x10001')).status, 409);
  const power = (await state()).power;
  assert.deepEqual(power, { running: false, crash: 'the TAP crashed with signal 11 (SEGV)' });

  assert.equal((await post('/restart', '')).status, 200);
  await until('the receiver to run again', async () => (await state()).power.running);
  assert.equal((await post('/key', 'code=0x10001')).status, 200);
  assert.ok((await state()).disk.files.some((f) => f.path === '/DataFiles/News.rec'));
  console.log(`${cases.length} requests answered as they should; the crash shown, a restart`);

  // A TAP that writes replies of its own where the emulator writes its: the server's answer is
  // its own, and the page shows the fault.
  const forged = await post('/key', `code=${kForgeKey}`);
  assert.ok([409, 503].includes(forged.status), `a forged reply passed: ${forged.status}`);
  assert.doesNotMatch(forged.text, /forged/);
  await until('the fault shown', async () => /broke its protocol/.test((await state()).power.crash));
  assert.equal((await post('/restart', '')).status, 200);
  await until('the receiver to run again', async () => (await state()).power.running);
  // Started: a slow machine's qemu takes a while before the TAP takes keys.
  const takesKeys = async () => (await post('/key', 'code=0x10001')).status === 200;
  await until('the receiver to take keys', takesKeys, 60);

  // A key the stopped emulator does not take is answered 503 and never carried out.
  const presses = async () => ((await get('/log.txt')).text.match(/0xE00A/g) || []).length;
  const before = await presses();
  const stopped = processTree(emulatorProcess(server));
  const signal = (name) => stopped.forEach((pid) => { try { process.kill(pid, name); } catch {} });
  signal('SIGSTOP');
  const late = await Promise.all([1, 2, 3].map(() => post('/key', 'code=0xE00A')));
  signal('SIGCONT');
  assert.deepEqual(late.map((a) => a.status), [503, 503, 503]);
  await until('the receiver to take keys again', takesKeys, 60);
  await sleep(300);
  assert.equal(await presses(), before, 'a key answered 503 was carried out');
  assert.equal((await post('/key', 'code=0xE00A')).status, 200);
  await until('a key taken to be told', async () => (await presses()) > before);
  console.log('a forged reply ended the emulator; keys it did not take were never carried out');

  // 3000 files made and gone half a second later, again and again: listed or left out, never a
  // crash. Listed, they come in order, folders first, and every file plays.
  const many = `${disk}/DataFiles/Many`;
  for (let round = 0; round < 4; round++) {
    mkdirSync(many);
    for (let i = 0; i < 3000; i++) writeFileSync(`${many}/${i}.ts`, '');
    if (round === 0) {
      const { files } = (await until('every file listed', async () => {
        const now = await state();
        return now.disk.files.length >= 3002 && now;
      })).disk;
      const names = files.map((f) => f.path);
      assert.deepEqual(names.slice(0, 3), ['/DataFiles/Many/0.ts', '/DataFiles/Many/1.ts',
        '/DataFiles/Many/10.ts']);
      assert.deepEqual(names.slice(3000), ['/DataFiles/Caf\u00e9.rec', '/DataFiles/News.rec']);
      assert.equal((await post('/play', 'path=/DataFiles/Many/2999.ts')).status, 200);
      assert.equal((await post('/play', 'path=/DataFiles/News.rec')).status, 200);
    }
    await sleep(500);
    rmSync(many, { recursive: true });
  }
  await until('the list without the vanished files', async () => {
    const now = await state();
    return now.disk.cut === 0 && !now.disk.files.some((f) => f.path.startsWith('/DataFiles/Many/'));
  });
  assert.equal((await state()).power.running, true);
  const restart = `POST /restart HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
  assert.equal(await raw(port, restart), 'HTTP/1.1 200 OK', 'a restart with no body');
  console.log('files that vanished while listed left the receiver running');
} finally {
  stop(server, disk);
}

// Without --disk: one temporary disk, kept over restarts and gone after the server.
const tmp = mkdtempSync(join(tmpdir(), 'tapemu-live-tmp-'));
// The disks among the temporary folders: a MIPS run keeps its frames in a folder of its own.
const folders = () => readdirSync(tmp, { withFileTypes: true })
  .filter((e) => e.isDirectory() && existsSync(join(tmp, e.name, 'DataFiles')));
const ended = (child) => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode !== null) resolve();
  else child.on('exit', () => resolve());
});
try {
  const env = { ...process.env, TMPDIR: tmp };
  server = await serve(tapemu, [probe], { env });
  const { port } = server;
  const local = { Host: `127.0.0.1:${port}` };
  const post = (path, body) => ask(port, 'POST', path, { headers: local, body });
  const state = async () => JSON.parse((await ask(port, 'GET', '/state', { headers: local })).text);
  assert.equal(folders().length, 1, 'one temporary disk');
  const own = join(tmp, folders()[0].name);
  writeFileSync(`${own}/DataFiles/Kept.rec`, '');
  truncateSync(`${own}/DataFiles/Kept.rec`, 10 * kBlock);
  await post('/key', `code=${kCrashKey}`);
  assert.equal((await post('/restart', '')).status, 200);
  await until('the kept recording after a restart', async () => {
    const now = await state();
    return now.power.running && now.state && now.disk.files.some((f) => f.path === '/DataFiles/Kept.rec');
  });
  assert.deepEqual(folders().map((e) => e.name), [own.slice(tmp.length + 1)]);

  // A hung TAP: the command line fills and a command is refused at once; the state still answers.
  const hung = emulatorProcess(server);
  assert.ok(hung > 0);
  const waiting = [post('/key', `code=${kLoopKey}`).catch(() => null)];
  await sleep(300);
  const long = `path=/DataFiles/${'x'.repeat(1000)}`;
  let busy = null;
  for (let i = 0; i < 45 && !busy; i++) {
    const answer = post('/play', long).catch(() => null);
    waiting.push(answer);
    const quick = await Promise.race([answer, sleep(150).then(() => null)]);
    if (quick && quick.status === 503) busy = quick;
  }
  assert.ok(busy, 'a full command line was not refused');
  assert.match(busy.text, /busy/);
  assert.equal((await state()).power.running, true);
  // A restart ends the hung process and all it started, and starts a new one.
  assert.equal((await post('/restart', '')).status, 200);
  await until('the hung process to end', async () => processGroup(hung).length === 0);
  await until('a new emulator process', async () => (await state()).power.running);
  assert.notEqual(emulatorProcess(server), hung);
  await Promise.all(waiting);
  assert.equal((await post('/key', 'code=0x10001')).status, 200);
  console.log('a restart without --disk kept its disk; a hung TAP was ended by a restart');

  // SIGTERM ends the server and its hung emulator process.
  const again = emulatorProcess(server);
  post('/key', `code=${kLoopKey}`).catch(() => null);
  await sleep(300);
  server.child.kill('SIGTERM');
  await ended(server.child);
  assert.equal(server.child.exitCode, 0);
  await until('the emulator process to end with the server', async () =>
    processGroup(again).length === 0);
  await until('the temporary folders to go', async () => readdirSync(tmp).length === 0);

  // So does SIGKILL: no emulator process is left spinning.
  server = await serve(tapemu, [probe], { env });
  const orphan = emulatorProcess(server);
  ask(server.port, 'POST', '/key', {
    headers: { Host: `127.0.0.1:${server.port}` }, body: `code=${kLoopKey}`,
  }).catch(() => null);
  await sleep(300);
  server.child.kill('SIGKILL');
  await ended(server.child);
  await until('the emulator process to end after SIGKILL', async () =>
    processGroup(orphan).length === 0);
  await until('the temporary folders to go after SIGKILL', async () => readdirSync(tmp).length === 0);
  console.log('SIGTERM and SIGKILL of the server left no emulator process running');

  // A recording names the firmware variant it was made on, which its replay needs.
  server = await serve(tapemu, ['--without', 'tasks', '--chdir-ok', '1',
    '--fail', 'TAP_GenerateEvent@3', '--fail', 'TAP_Hdd_Delete', probe], { env });
  const at = { headers: { Host: `127.0.0.1:${server.port}` }, body: '' };
  assert.equal((await ask(server.port, 'POST', '/record/start', at)).status, 200);
  assert.equal((await ask(server.port, 'POST', '/record/stop', at)).status, 200);
  const recording = await ask(server.port, 'GET', '/recording.tapemu', at);
  assert.match(recording.text.split('\n')[1],
    / --chdir-ok 1 --without _curTapTask --without _tapTask --fail TAP_GenerateEvent@3 --fail TAP_Hdd_Delete TAP THIS-FILE$/);
  stop(server);

  // The TAP file built anew while it is served (a new file of that name): Restart loads it.
  const rebuilt = join(mkdtempSync(join(tmp, 'build-')), 'probe.tap');
  copyFileSync(probe, rebuilt);
  server = await serve(tapemu, [rebuilt], { env });
  copyFileSync(probe, `${rebuilt}.new`);
  renameSync(`${rebuilt}.new`, rebuilt);
  const there = { headers: { Host: `127.0.0.1:${server.port}` }, body: '' };
  const restarted = await ask(server.port, 'POST', '/restart', there);
  assert.equal(restarted.text, '{}', 'the restart of a rebuilt TAP');
  const loaded = async () => JSON.parse((await ask(server.port, 'GET', '/state', there)).text);
  await until('the rebuilt TAP to run', async () => (await loaded()).state?.loaded);
  // And so does a recording, which begins with a restart.
  copyFileSync(probe, `${rebuilt}.new`);
  renameSync(`${rebuilt}.new`, rebuilt);
  assert.equal((await ask(server.port, 'POST', '/record/start', there)).text, '{}');
  await until('the recording to run', async () => (await loaded()).state?.recording);
  console.log('a recording names its firmware variant; a rebuilt TAP is loaded by a restart');
} finally {
  stop(server);
  rmSync(tmp, { recursive: true, force: true });
}
