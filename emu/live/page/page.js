// The live receiver's page: shows what tapemu publishes (an event stream) and sends the viewer's
// actions as POST requests, which tapemu carries out in order.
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
const sentence = (text) => text && `${text[0].toUpperCase()}${text.slice(1)}${/[.!?]$/.test(text) ? '' : '.'}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A live region is told only what is new: the same words again are not written again.
function say(element, text) {
  if (element.textContent !== text) element.textContent = text;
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
    return null;
  }
  // Read whole, so that no answer is left half taken.
  if (!response.ok) say($('sent'), `Not done: ${await reason(response)}`);
  else await response.text();
  return response;
}

function press(role) {
  if (!state) return;
  const button = document.querySelector(`[data-role="${role}"]`);
  button.classList.add('pressed');
  setTimeout(() => button.classList.remove('pressed'), 150);
  const code = state.remote[role];
  const name = button.getAttribute('aria-label') || button.firstChild.textContent.trim();
  say($('sent'), `${name}: key ${hex(code)}`);
  post('/key', 'code=' + code);
}

for (const button of document.querySelectorAll('[data-role]')) {
  const kbd = document.createElement('kbd');
  kbd.textContent = button.dataset.shortcut.replace('Arrow', '').replace('Escape', 'Esc');
  kbd.setAttribute('aria-hidden', 'true');
  button.append(kbd);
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

function changed(part, value) {
  const json = JSON.stringify(value);
  if (shown[part] === json) return false;
  shown[part] = json;
  return true;
}

// What the television shows, in words.
function seen(s) {
  const p = s.playing;
  const what = p ? `the picture of ${readable(p.path)}` : 'black';
  if (s.dialog) {
    // The dialog's own words, in the receiver's menu language as the plug-in draws them.
    const german = s.options && s.options.language === 2;
    const [question, yes, no] = german ?
      ['Datei löschen? Sind Sie sicher?', 'Ja', 'Nein'] :
      ['Delete File? Are you sure?', 'Yes', 'No'];
    const selected = { yes: `"${yes}" is selected`, no: `"${no}" is selected` }[s.dialog] ||
      'neither answer is selected';
    return `The plug-in asks whether to delete the recording that plays: "${question}"; ` +
      `${selected}. Behind it: ${what}.`;
  }
  if (s.windows > 0)
    return `The plug-in shows ${s.windows === 1 ? 'a window' : `${s.windows} windows`} over ${what}.`;
  return p ? `The television shows ${what}.` : 'The screen is black.';
}

function showState(s) {
  state = s;
  const name = readable(s.tap) || 'a TAP';
  $('tap').textContent = s.loaded ? name : `${name} (not resident)`;
  $('clock').textContent = `tick ${s.tick}`;
  const p = s.playing;
  const list = s.fileList ? " The receiver's file list is open." : '';
  if (!p) {
    say($('now'), s.fileList ? "The receiver's file list is open." : 'Nothing plays.');
    $('where').textContent = '';
    $('position').hidden = true;
  } else {
    const kind = p.mode === 2 ? 'the recording' : 'the media file';
    say($('now'), `Plays ${kind} ${readable(p.path)}.${list}`);
    $('where').textContent = p.total === 0 ? 'Starting.' : `Block ${p.block} of ${p.total}.`;
    $('position').hidden = p.total === 0;
    $('position').max = Math.max(p.total, 1);
    $('position').value = p.block;
  }
  say($('seen'), seen(s));
  if (changed('disk', [s.disk, p && p.path])) showDisk(s.disk, p && p.path);
  $('cut').hidden = !s.diskCut;
  say($('cut'), s.diskCut ? `The disk holds more than ${s.diskCut} files: the list shows only ` +
    `those among the first ${s.diskCut} found.` : '');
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
    play.setAttribute('aria-label', `Play ${readable(file.path)}`);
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
  $('crash').textContent = why ? `${sentence(why)} Restart the receiver to start it again.` : '';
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
      if (response.ok) {
        const pixels = new Uint8ClampedArray(await response.arrayBuffer());
        if (pixels.length === 720 * 576 * 4) tv.putImageData(new ImageData(pixels, 720, 576), 0, 0);
      }
    } while (again);
  } catch {
    setTimeout(fetchFrame, 500);
  } finally {
    fetching = false;
  }
}

const handlers = {
  state: (data) => showState(JSON.parse(data)),
  log: (data) => showLog(JSON.parse(data)),
  power: (data) => showPower(JSON.parse(data)),
  frame: () => fetchFrame(),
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
// a lost connection.
async function listen() {
  const first = 1000;
  let pause = first;
  for (;;) {
    let why = 'the connection was lost.';
    try {
      const response = await fetch('/events', { headers: { Accept: 'text/event-stream' } });
      if (response.ok) {
        say($('link'), 'live');
        pause = first;
        await readEvents(response.body);
      } else {
        why = await reason(response);
      }
    } catch {
      // No answer at all: the server has ended, or the network is down.
    }
    say($('link'), `Not live: ${why} Retrying in ${pause / 1000} s…`);
    await sleep(pause);
    pause = Math.min(pause * 2, 30 * first);
  }
}
listen();
