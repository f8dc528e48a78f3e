// What the tests of tapemu --serve share: a prepared disk, a served receiver, a bound on every
// wait. Every address is the loopback's.
import { spawn } from 'node:child_process';
import { get, request as httpRequest } from 'node:http';
import {
  mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const kBlock = 9024;

// The whole test fails after this long, whatever it waits for.
export function bound(seconds) {
  setTimeout(() => {
    console.error(`the test did not end within ${seconds} s`);
    process.exit(1);
  }, seconds * 1000).unref();
}

// A disk with recordings (sparse files of so many blocks) and their side files.
export function makeDisk(recordings) {
  const disk = mkdtempSync(join(tmpdir(), 'tapemu-live-'));
  for (const folder of ['ProgramFiles', 'DataFiles', 'MediaFiles']) mkdirSync(join(disk, folder));
  for (const [name, blocks] of Object.entries(recordings)) {
    const file = join(disk, 'DataFiles', name);
    writeFileSync(file, '');
    truncateSync(file, blocks * kBlock);
    for (const side of ['.inf', '.nav']) writeFileSync(file + side, '');
  }
  return disk;
}

// Servers still running when the test ends, however it ends.
const running = new Set();
process.on('exit', () => running.forEach((child) => child.kill('SIGTERM')));

// Starts `tapemu --serve 127.0.0.1:0 ...` and resolves with its address once it listens.
export function serve(tapemu, args, { seconds = 30, env = process.env } = {}) {
  const child = spawn(tapemu, ['--serve', '127.0.0.1:0', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'], env,
  });
  running.add(child);
  child.on('exit', () => running.delete(child));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('tapemu did not start serving')),
      seconds * 1000);
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      const found = out.match(/live at (http:\/\/127\.0\.0\.1:(\d+)\/)/);
      if (!found) return;
      clearTimeout(timer);
      resolve({ child, url: found[1], port: Number(found[2]) });
    });
    child.on('exit', (code) => reject(new Error(`tapemu ended with status ${code}`)));
  });
}

export function stop(server, disk) {
  if (server) server.child.kill('SIGTERM');
  if (disk) rmSync(disk, { recursive: true, force: true });
}

// Polls until test() holds; fails with what after the time.
export async function until(what, test, seconds = 20) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${seconds} s for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The emulator process of a server: its child that runs with --live-child.
export function emulatorProcess(server) {
  const pid = server.child.pid;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(/\s+/)) {
      if (!child) continue;
      try {
        if (readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0').includes('--live-child'))
          return Number(child);
      } catch {
        // Gone meanwhile.
      }
    }
  }
  return 0;
}

// A process and every process below it, parents first: the emulator's run is in a session of its
// own, below the init of its sandbox, so its process group is not the emulator's.
export function processTree(pid) {
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    try {
      for (const task of readdirSync(`/proc/${tree[i]}/task`)) {
        for (const child of readFileSync(`/proc/${tree[i]}/task/${task}/children`, 'utf8')
          .split(/\s+/)) {
          if (child) tree.push(Number(child));
        }
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return tree;
}

// The processes of a process group that have not ended.
export function processGroup(group) {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((name) => {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return Number(pgrp) === group && state !== 'Z';
    } catch {
      return false;
    }
  }).map(Number);
}

// An event stream of the test's own from one of the loopback's addresses. One that reads says
// back every mark it is sent, as the page does; one that does not never reads a byte.
export function openStream(port, { from = '127.0.0.1', reads = false } = {}) {
  return new Promise((resolve, reject) => {
    const options = { host: '127.0.0.1', port, path: '/events', agent: false, localAddress: from };
    const request = get(options, (response) => {
      if (response.statusCode !== 200) {
        response.resume();
        reject(new Error(`the stream was answered ${response.statusCode}`));
        return;
      }
      request.on('error', () => {});  // closed by the server, as it may
      response.on('error', () => {});
      if (!reads) {
        response.pause();
        resolve(request);
        return;
      }
      let buffer = '';
      let stream = '';
      response.setEncoding('utf8');
      response.on('data', (data) => {
        buffer += data;
        for (let end; (end = buffer.indexOf('\n\n')) >= 0;) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const event = block.match(/^event: (\w+)$/m)?.[1];
          const value = block.match(/^data: (.*)$/m)?.[1];
          if (event === 'hello') stream = JSON.parse(value).stream;
          if (event !== 'mark') continue;
          const body = `stream=${stream}&mark=${value}`;
          const ack = httpRequest({ host: '127.0.0.1', port, path: '/events/read', method: 'POST',
            agent: false, localAddress: from, headers: {
              'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length,
            } }, (r) => r.resume());
          ack.on('error', () => {});
          ack.end(body);
        }
      });
      resolve(request);
    });
    request.on('error', reject);
  });
}
