// What the tests of tapemu --serve share: a prepared disk, a served receiver, a bound on every
// wait. Every address is the loopback's.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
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
export function serve(tapemu, args, seconds = 30) {
  const child = spawn(tapemu, ['--serve', '127.0.0.1:0', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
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
