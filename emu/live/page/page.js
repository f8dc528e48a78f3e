// The live receiver's page: shows what tapemu publishes (an event stream) and sends the viewer's
// actions as POST requests, which tapemu carries out in order.
//
// A browser opens at most six connections to a server, so the tabs of one browser share one
// stream: the tab that holds the lock "tapemu-events" reads it, with the pictures and the disk's
// list, and hands all it gets to the others over a BroadcastChannel; when that tab goes, another
// takes the lock. Where the browser has no locks (a page served to the network without TLS),
// each tab reads a stream of its own while it is shown and closes it while it is hidden.
'use strict';

const $ = (id) => document.getElementById(id);
const tv = $('tv').getContext('2d');
let state = null;
let power = { running: true, crash: null };
let disk = { files: [], cut: 0 };
let shown = {};  // the JSON last drawn of each part, so that unchanged parts are left alone
const kRows = 200;  // the disk's rows shown at once; a search finds the others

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
const sentence = (text) => text && `${text[0].toUpperCase()}${text.slice(1)}${/[.!?]$/.test(text) ? '' : '.'}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const baseName = (path) => readable(path).slice(readable(path).lastIndexOf('/') + 1);

function say(element, text) {
  if (element.textContent !== text) element.textContent = text;
}
// What a screen reader is told: what changed, in a few words.
function announce(text) {
  const region = $('announce');
  // The same words again are still news ("Yes selected" after "No selected" after "Yes ...").
  region.textContent = region.textContent === text ? `${text}\u00a0` : text;
}

// Why the server refused: its reason, in words, from its JSON or its text.
async function reason(response) {
  const text = (await response.text()).trim();
  try {
    const json = JSON.parse(text);
    if (json && typeof json.error === 'string') return sentence(readable(json.error));
  } catch {
    // Not JSON: the server's own words.
  }
  return sentence(text || response.statusText);
}

async function post(path, body) {
  let response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body,
    });
  } catch {
    say($('sent'), 'Not sent: the receiver cannot be reached.');
    announce($('sent').textContent);
    return null;
  }
  // Read whole, so that no answer is left half taken.
  if (!response.ok) {
    say($('sent'), `Not done: ${await reason(response)}`);
    announce($('sent').textContent);
    return { ok: false };
  }
  return { ok: true, text: await response.text() };
}

function press(role) {
  if (!state) return;
  const button = document.querySelector(`[data-role="${role}"]`);
  button.classList.add('pressed');
  setTimeout(() => button.classList.remove('pressed'), 150);
  const code = state.remote[role];
  say($('sent'), `${button.dataset.name}: key ${hex(code)}`);
  post('/key', 'code=' + code);
}

for (const button of document.querySelectorAll('[data-role]')) {
  button.dataset.name = button.getAttribute('aria-label') || button.textContent.trim();
  // A digit's key is its own name.
  if (button.dataset.shortcut !== button.dataset.name) {
    const kbd = document.createElement('kbd');
    kbd.textContent = button.dataset.shortcut.replace('Arrow', '').replace('Escape', 'Esc');
    kbd.setAttribute('aria-hidden', 'true');
    button.append(kbd);
  }
  button.setAttribute('aria-keyshortcuts', button.dataset.shortcut);
  button.addEventListener('click', () => press(button.dataset.role));
}
// The keys a focused control acts on itself stay its own: Enter and Space on a button, the
// arrows in a text that scrolls, every key in a field.
function ownKey(element, key) {
  if (!element || element === document.body || element === $('tv')) return false;
  if (element.matches('button')) return key === 'Enter' || key === ' ';
  if (element.matches('pre')) return key.startsWith('Arrow');
  return true;
}
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const button = document.querySelector(`[data-shortcut="${event.key}"]`);
  if (!button || ownKey(document.activeElement, event.key)) return;
  event.preventDefault();
  press(button.dataset.role);
});
$('restart').addEventListener('click', () => {
  say($('sent'), '');
  post('/restart', '');
});
$('find').addEventListener('input', () => showDisk());
// Record: from a restart on, what is done here is written as a scenario script, offered for
// download when the recording stops.
$('record').addEventListener('click', async () => {
  if (!state || !state.recording) {
    $('recorded').hidden = true;
    await post('/record/start', '');
    return;
  }
  const answer = await post('/record/stop', '');
  if (!answer || !answer.ok) return;
  const { underneath } = JSON.parse(answer.text);
  say($('underneath'), underneath.length ? 'The disk changed meanwhile where the TAP did not ' +
    `change it (${underneath.map(readable).join(', ')}): the replay may differ.` : '');
  $('underneath').hidden = !underneath.length;
  $('recorded').hidden = false;
  announce('Recording stopped: the script can be downloaded.');
});

function changed(part, value) {
  const json = JSON.stringify(value);
  if (shown[part] === json) return false;
  shown[part] = json;
  return true;
}

// The plug-in's question in the receiver's menu language, as the plug-in draws it.
function words(s) {
  const german = s.options && s.options.language === 2;
  return german ? ['Datei löschen? Sind Sie sicher?', 'Ja', 'Nein'] :
    ['Delete File? Are you sure?', 'Yes', 'No'];
}

// What the television shows, in words.
function seen(s) {
  if (!power.running) return 'The screen is black: the receiver has stopped.';
  const p = s.playing;
  const what = p ? `the picture of ${readable(p.path)}` : 'black';
  if (s.dialog) {
    const [question, yes, no] = words(s);
    const selected = { yes: `"${yes}" is selected`, no: `"${no}" is selected` }[s.dialog] ||
      'neither answer is selected';
    return `The plug-in asks whether to delete the recording that plays: "${question}"; ` +
      `${selected}. Behind it: ${what}.`;
  }
  if (s.windows > 0)
    return `The plug-in shows ${s.windows === 1 ? 'a window' : `${s.windows} windows`} over ${what}.`;
  return p ? `The television shows ${what}.` : 'The screen is black.';
}

// The news between two states, for a screen reader.
function news(before, s) {
  const [, yes, no] = words(s);
  const name = { yes, no };
  const told = [];
  const was = before && before.playing ? before.playing.path : null;
  const is = s.playing ? s.playing.path : null;
  if (is && is !== was) told.push(`Plays ${baseName(is)}`);
  if (!is && was) told.push('Playback stopped');
  if (s.dialog && (!before || before.dialog !== s.dialog)) {
    const selected = name[s.dialog] ? `${name[s.dialog]} selected` : 'nothing selected';
    told.push(before && before.dialog ? selected : `Delete question, ${selected}`);
  }
  if (!s.dialog && before && before.dialog) told.push('Question closed');
  if (told.length) announce(told.join('. ') + '.');
}

function showState(s) {
  const before = state;
  state = s;
  const name = readable(s.tap) || 'a TAP';
  $('tap').textContent = s.loaded ? name : `${name} (not resident)`;
  $('clock').textContent = power.running ? `tick ${s.tick}` : `stopped at tick ${s.tick}`;
  const p = power.running ? s.playing : null;
  const list = s.fileList ? " The receiver's file list is open." : '';
  if (!power.running) {
    say($('now'), 'Nothing plays: the receiver has stopped.');
  } else if (!p) {
    say($('now'), s.fileList ? "The receiver's file list is open." : 'Nothing plays.');
  } else {
    const kind = p.mode === 2 ? 'the recording' : 'the media file';
    say($('now'), `Plays ${kind} ${readable(p.path)}.${list}`);
  }
  $('where').textContent = !p ? '' : p.total === 0 ? 'Starting.' : `Block ${p.block} of ${p.total}.`;
  $('position').hidden = !p || p.total === 0;
  if (p) {
    $('position').max = Math.max(p.total, 1);
    $('position').value = p.block;
  }
  say($('seen'), seen(s));
  if (power.running) news(before, s);
  if (changed('playing', p && p.path)) showDisk();
  if (changed('options', [s.options, s.remote])) showOptions(s);
  say($('record'), s.recording ? 'Stop recording' : 'Record');
  $('record').classList.toggle('recording', Boolean(s.recording));
  if (before && before.recording !== s.recording && s.recording) announce('Recording.');
}

function showDiskList(list) {
  const gone = disk.files.filter((f) => !list.files.some((g) => g.path === f.path));
  disk = list;
  showDisk();
  if (gone.length === 1) announce(`${baseName(gone[0].path)} deleted.`);
  else if (gone.length > 1) announce(`${gone.length} files gone from the disk.`);
}

const rows = new Map();  // path: its row, kept while the file is listed
function row(file) {
  let tr = rows.get(file.path);
  const sides = file.sides.length ? ` (+ ${file.sides.join(', ')})` : '';
  const size = file.size >= 1e6 ? `${(file.size / 1e6).toFixed(1)} MB` : `${file.size} B`;
  if (!tr) {
    tr = document.createElement('tr');
    tr.dataset.path = file.path;
    tr.append(document.createElement('td'), document.createElement('td'));
    const action = document.createElement('td');
    const play = document.createElement('button');
    play.textContent = 'Play';
    play.className = 'play';
    play.setAttribute('aria-label', `Play ${readable(file.path)}`);
    play.title = "Start it from the receiver's file list";
    play.addEventListener('click', async () => {
      const response = await post('/play', 'path=' + formBytes(file.path));
      // On a phone the television is far above the list: it comes into view.
      if (response && response.ok && $('television').getBoundingClientRect().top < 0)
        $('television').scrollIntoView({ block: 'start' });
    });
    action.append(play);
    tr.append(action);
    rows.set(file.path, tr);
  }
  say(tr.cells[0], readable(file.path) + sides);
  say(tr.cells[1], size);
  tr.className = state && state.playing && power.running && state.playing.path === file.path ?
    'playing' : '';
  return tr;
}

// The rows that match the search, in the server's order (folders first, then names). Rows are
// kept and moved, never drawn anew, so that the focus stays where the viewer left it.
function showDisk() {
  const find = $('find').value.trim().toLowerCase();
  const matches = find ? disk.files.filter((f) => readable(f.path).toLowerCase().includes(find)) :
    disk.files;
  const wanted = matches.slice(0, kRows).map(row);
  const body = $('files');
  const focused = body.contains(document.activeElement) ? document.activeElement : null;
  const focusedRow = focused && focused.closest('tr');
  let next = null;
  if (focusedRow && !wanted.includes(focusedRow)) {
    // Its file is gone: the focus goes to the row after it, or to the search.
    const old = Array.from(body.rows);
    next = old.slice(old.indexOf(focusedRow) + 1).find((r) => wanted.includes(r));
  }
  for (const [path, tr] of rows)
    if (!wanted.includes(tr)) {
      tr.remove();
      if (!disk.files.some((f) => f.path === path)) rows.delete(path);
    }
  body.querySelector('.empty')?.remove();
  let at = body.firstChild;
  for (const tr of wanted) {
    if (tr !== at) body.insertBefore(tr, at);
    else at = at.nextSibling;
  }
  if (focusedRow && !wanted.includes(focusedRow))
    (next ? next.querySelector('button') : $('find')).focus();
  if (!wanted.length) {
    const tr = document.createElement('tr');
    tr.className = 'empty';
    const td = document.createElement('td');
    td.colSpan = 3;
    td.className = 'quiet';
    td.textContent = find ? `No file's name holds "${$('find').value.trim()}".` :
      'No files under /DataFiles and /MediaFiles.';
    tr.append(td);
    body.append(tr);
  }
  const count = [];
  if (matches.length > kRows)
    count.push(`The first ${kRows} of ${matches.length} files shown: search to find the others.`);
  else if (find) count.push(`${matches.length} of ${disk.files.length} files match.`);
  if (disk.cut) count.push(`The disk holds more than ${disk.cut} files: the list has the first ` +
    `${disk.cut} found.`);
  $('count').hidden = !count.length;
  say($('count'), count.join(' '));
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

let link = 'connecting…';
function showLink(text) {
  link = text;
  say($('link'), text === 'live' && !power.running ? 'live: the receiver has stopped' : text);
}

function showPower(p) {
  const was = power.running;
  power = p;
  const why = p.crash ? readable(p.crash) : '';
  $('crash').hidden = !why;
  $('crash').textContent = why ? `${sentence(why)} Restart the receiver to start it again.` : '';
  if (!p.running) {
    // The television of a receiver that has stopped is black, whatever it showed last.
    tv.fillStyle = '#000';
    tv.fillRect(0, 0, 720, 576);
  }
  showLink(link);
  if (state) showState(state);
  if (was && !p.running) shown.playing = undefined;
}

function showFrame(buffer) {
  const pixels = new Uint8ClampedArray(buffer);
  if (power.running && pixels.length === 720 * 576 * 4)
    tv.putImageData(new ImageData(pixels, 720, 576), 0, 0);
}

// What the tab that reads the stream hands on: the last of each kind, for a tab that comes.
const last = {};
const channel = 'BroadcastChannel' in window ? new BroadcastChannel('tapemu-live') : null;
const apply = {
  state: (data) => showState(JSON.parse(data)),
  log: (data) => showLog(JSON.parse(data)),
  power: (data) => showPower(JSON.parse(data)),
  disk: (data) => showDiskList(JSON.parse(data)),
  frame: (buffer) => showFrame(buffer),
  link: (text) => showLink(text),
};
function deliver(kind, data) {
  last[kind] = data;
  apply[kind](data);
  if (channel && reading) channel.postMessage({ kind, data });
}

// One picture at a time; a newer one announced meanwhile is fetched when it is done. A picture
// that does not come is asked for again a little later.
let fetching = false;
let again = false;
async function fetchFrame() {
  if (fetching) {
    again = true;
    return;
  }
  fetching = true;
  try {
    do {
      again = false;
      const response = await fetch('/screen');
      if (response.ok) deliver('frame', await response.arrayBuffer());
      else await response.text();
    } while (again);
  } catch {
    setTimeout(fetchFrame, 500);
  } finally {
    fetching = false;
  }
}

let diskFetching = null;
async function fetchDisk() {
  // The newest list wins: one asked while another comes is asked again after it.
  const mine = (diskFetching = (diskFetching || Promise.resolve()).then(async () => {
    try {
      const response = await fetch('/disk');
      if (response.ok) deliver('disk', await response.text());
    } catch {
      setTimeout(fetchDisk, 500);
    }
  }));
  await mine;
  if (diskFetching === mine) diskFetching = null;
}

let stream = null;  // the stream's number, for telling the server what was read
const handlers = {
  hello: (data) => {
    stream = JSON.parse(data).stream;
  },
  // Said back as it came: the server closes a stream whose marks do not come back.
  mark: (data) => fetch('/events/read', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: `stream=${encodeURIComponent(stream)}&mark=${encodeURIComponent(data)}`,
  }).then((response) => response.text()).catch(() => {}),
  state: (data) => deliver('state', data),
  log: (data) => deliver('log', data),
  power: (data) => deliver('power', data),
  frame: () => fetchFrame(),
  disk: () => fetchDisk(),
};

// The event stream, read from a fetch so that a refusal's reason can be shown.
async function readEvents(body) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += value;
    for (let end; (end = buffer.indexOf('\n\n')) >= 0;) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let event = 'message';
      const data = [];
      for (const line of block.split('\n')) {
        if (line.startsWith(':')) continue;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        const text = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
        if (field === 'event') event = text;
        if (field === 'data') data.push(text);
      }
      if (data.length && handlers[event]) handlers[event](data.join('\n'));
    }
  }
}

// Connects, and connects again with a growing pause (1 s, doubled up to 30 s) after a refusal or
// a lost connection. Ends when shouldRead() no longer holds.
let reading = false;
async function listen(shouldRead) {
  const first = 1000;
  let pause = first;
  while (shouldRead()) {
    let why = 'the connection was lost.';
    const control = new AbortController();
    const hidden = () => {
      if (!shouldRead()) control.abort();
    };
    document.addEventListener('visibilitychange', hidden);
    try {
      const response = await fetch('/events', {
        headers: { Accept: 'text/event-stream' }, signal: control.signal,
      });
      if (response.ok) {
        deliver('link', 'live');
        pause = first;
        await readEvents(response.body);
      } else {
        why = await reason(response);
      }
    } catch {
      // No answer at all: the server has ended, or the network is down; or the tab was hidden.
    } finally {
      document.removeEventListener('visibilitychange', hidden);
    }
    if (!shouldRead()) break;
    deliver('link', `Not live: ${why} Retrying in ${pause / 1000} s…`);
    await sleep(pause);
    pause = Math.min(pause * 2, 30 * first);
  }
}

if (channel && navigator.locks) {
  channel.onmessage = ({ data: message }) => {
    if (message.kind === 'hello') {
      if (reading) for (const [kind, data] of Object.entries(last)) channel.postMessage({ kind, data });
    } else if (!reading && apply[message.kind]) {
      apply[message.kind](message.data);
    }
  };
  channel.postMessage({ kind: 'hello' });
  navigator.locks.request('tapemu-events', async () => {
    reading = true;
    await listen(() => true);
  });
} else {
  // Each tab for itself, and a hidden one without a stream.
  const read = () => !document.hidden;
  let listening = false;
  const start = async () => {
    if (listening || !read()) return;
    listening = true;
    reading = true;
    await listen(read);
    listening = false;
  };
  document.addEventListener('visibilitychange', start);
  start();
}
