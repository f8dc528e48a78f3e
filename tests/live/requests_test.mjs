// The safety rules of tapemu --serve, request by request, and a crash of the TAP shown with its
// signal; the emulator keeps running through every refused request.
//   node requests_test.mjs TAPEMU PROBE_TAPFILE
import assert from 'node:assert/strict';
import { truncateSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { bound, kBlock, makeDisk, serve, stop, until } from './live.mjs';

const [tapemu, probe] = process.argv.slice(2);
bound(90);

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
    ['a file that is', () => post('/play', 'path=/DataFiles/News.rec'), 200],
    ['a body too large', () => post('/key', 'code=1&pad=' + 'x'.repeat(5000)), 413],
    ['an address too long', () => get('/' + 'x'.repeat(9000)), 414],
    ['no such page', () => get('/etc/passwd'), 404],
  ];
  for (const [what, reply, status] of cases) {
    const answer = await reply();
    assert.equal(answer.status, status, `${what}: ${answer.text}`);
    if (status >= 400) assert.ok(answer.text.trim().length > 0, `${what}: a reason`);
  }

  const state = async () => JSON.parse((await get('/state')).text);
  const tick = (await state()).state.tick;
  await until('the ticks to go on', async () => (await state()).state.tick > tick);
  assert.equal((await state()).state.playing.path, '/DataFiles/News.rec');
  assert.ok((await state()).state.disk.some((f) => f.path === '/DataFiles/Caf\u00e9.rec'));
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
  assert.ok((await state()).state.disk.some((f) => f.path === '/DataFiles/News.rec'));
  console.log(`${cases.length} requests answered as they should; the crash shown, a restart`);
} finally {
  stop(server, disk);
}
