// The live receiver's page: shows what tapemu publishes (server-sent events) and sends the
// viewer's actions as POST requests, which tapemu carries out in order.
'use strict';

const $ = (id) => document.getElementById(id);
const tv = $('tv').getContext('2d');
let state = null;
let shown = {};  // the JSON last drawn of each part, so that unchanged parts are left alone

// Texts come with one character per byte (names on the disk need not be UTF-8): shown as UTF-8
// where they are, as Latin-1 otherwise, and sent back byte for byte.
function readable(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true })
      .decode(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
  } catch {
    return bytes;
  }
}
function formBytes(bytes) {
  return Array.from(bytes, (c) => '%' + c.charCodeAt(0).toString(16).padStart(2, '0')).join('');
}
const hex = (code) => '0x' + code.toString(16).toUpperCase();

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body,
  });
  if (!response.ok) $('sent').textContent = (await response.text()).trim();
  return response;
}

function press(role) {
  if (!state) return;
  const button = document.querySelector(`[data-role="${role}"]`);
  button.classList.add('pressed');
  setTimeout(() => button.classList.remove('pressed'), 150);
  const code = state.remote[role];
  $('sent').textContent = `${button.firstChild.textContent.trim()}: key ${hex(code)}`;
  post('/key', 'code=' + code);
}

for (const button of document.querySelectorAll('[data-role]')) {
  const kbd = document.createElement('kbd');
  kbd.textContent = button.dataset.shortcut.replace('Arrow', '').replace('Escape', 'Esc');
  button.append(kbd);
  button.addEventListener('click', () => press(button.dataset.role));
}
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const button = document.querySelector(`[data-shortcut="${event.key}"]`);
  if (!button) return;
  event.preventDefault();
  press(button.dataset.role);
});
$('restart').addEventListener('click', () => post('/restart', ''));

function changed(part, value) {
  const json = JSON.stringify(value);
  if (shown[part] === json) return false;
  shown[part] = json;
  return true;
}

function showState(s) {
  state = s;
  const name = readable(s.tap) || 'a TAP';
  $('tap').textContent = s.loaded ? name : `${name} (not resident)`;
  $('clock').textContent = `tick ${s.tick}`;
  const p = s.playing;
  if (!p) {
    $('now').textContent = s.fileList ? "The receiver's file list is open." : 'Nothing plays.';
    $('position').hidden = true;
  } else {
    const kind = p.mode === 2 ? 'the recording' : 'the media file';
    $('now').textContent = `Plays ${kind} ${readable(p.path)}, ` +
      (p.total === 0 ? 'starting' : `block ${p.block} of ${p.total}`) +
      (s.fileList ? "; the file list is open." : '.');
    $('position').hidden = p.total === 0;
    $('position').max = Math.max(p.total, 1);
    $('position').value = p.block;
  }
  if (changed('disk', [s.disk, p && p.path])) showDisk(s.disk, p && p.path);
  if (changed('options', [s.options, s.remote])) showOptions(s);
}

function showDisk(files, playing) {
  const rows = files.map((file) => {
    const row = document.createElement('tr');
    row.dataset.path = file.path;
    if (file.path === playing) row.className = 'playing';
    const name = document.createElement('td');
    const sides = file.sides.length ? ` (+ ${file.sides.join(', ')})` : '';
    name.textContent = readable(file.path) + sides;
    const size = document.createElement('td');
    size.textContent = file.size >= 1e6 ? `${(file.size / 1e6).toFixed(1)} MB` : `${file.size} B`;
    const action = document.createElement('td');
    const play = document.createElement('button');
    play.textContent = 'Play';
    play.title = "Start it from the receiver's file list";
    play.addEventListener('click', () => post('/play', 'path=' + formBytes(file.path)));
    action.append(play);
    row.append(name, size, action);
    return row;
  });
  if (!rows.length) {
    const row = document.createElement('tr');
    row.innerHTML = '<td colspan="3" class="quiet">No files under /DataFiles and /MediaFiles.</td>';
    rows.push(row);
  }
  $('files').replaceChildren(...rows);
}

function showOptions(s) {
  const o = s.options;
  const items = [
    ['Language', `${o.language}`],
    ['System id', hex(o.systemId) + (o.model ? ` (${readable(o.model)})` : '')],
    ['Remote', `type ${o.remoteType}`],
    ['UTF-8 firmware', o.utf8 ? 'yes' : 'no'],
    ['Quick start sends', hex(s.remote.start)],
    ['Quick delete sends', hex(s.remote.delete)],
  ];
  $('options').replaceChildren(...items.flatMap(([name, value]) => {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    return [dt, dd];
  }));
}

function showLog(log) {
  for (const [id, lines] of [['story', log.narration], ['calls', log.calls]]) {
    const pre = $(id);
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    pre.textContent = lines.map(readable).join('\n');
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
}

function showPower(power) {
  const why = power.crash ? readable(power.crash) : '';
  $('crash').hidden = !why;
  $('crash').textContent = why
    ? `${why[0].toUpperCase()}${why.slice(1)}. Restart the receiver to start it again.`
    : '';
}

// One picture at a time; a newer one announced meanwhile is fetched when it is done.
let fetching = false;
let again = false;
async function fetchFrame() {
  if (fetching) {
    again = true;
    return;
  }
  fetching = true;
  do {
    again = false;
    const response = await fetch('/screen');
    if (response.ok) {
      const pixels = new Uint8ClampedArray(await response.arrayBuffer());
      if (pixels.length === 720 * 576 * 4) tv.putImageData(new ImageData(pixels, 720, 576), 0, 0);
    }
  } while (again);
  fetching = false;
}

const events = new EventSource('/events');
events.addEventListener('open', () => { $('link').textContent = 'live'; });
events.addEventListener('error', () => { $('link').textContent = 'connection lost, retrying…'; });
events.addEventListener('state', (e) => showState(JSON.parse(e.data)));
events.addEventListener('log', (e) => showLog(JSON.parse(e.data)));
events.addEventListener('power', (e) => showPower(JSON.parse(e.data)));
events.addEventListener('frame', () => fetchFrame());
