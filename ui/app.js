'use strict';

// ===== Host =====================================================================================

// The host's script interface; every call answers with a promise that rejects with an error text.
const host = window.emberwake;
const call = (name, args) => host.invoke(name, args === undefined ? {} : args);

// ===== Fixed tables =============================================================================

const ART = {
  signin: 'art/v0.webp',
  home: 'art/v4.webp',
  install: 'art/v7.webp',
  notice: 'art/v0.webp',
};
const CARD_ART = ['art/v4-card.webp', 'art/v7-card.webp', 'art/v0-card.webp'];

// Fixed icon shapes in a 24 by 24 box; the only markup the page builds from strings.
const ICON = {
  gear: '<path d="M12.0 4.8 L13.9 2.7 L15.6 3.2 L16.0 6.0 L17.1 6.9 L19.9 6.7 L20.8 8.4 L19.1 10.6 ' +
      'L19.2 12.0 L21.3 13.9 L20.8 15.6 L18.0 16.0 L17.1 17.1 L17.3 19.9 L15.6 20.8 L13.4 19.1 ' +
      'L12.0 19.2 L10.1 21.3 L8.4 20.8 L8.0 18.0 L6.9 17.1 L4.1 17.3 L3.2 15.6 L4.9 13.4 L4.8 12.0 ' +
      'L2.7 10.1 L3.2 8.4 L6.0 8.0 L6.9 6.9 L6.7 4.1 L8.4 3.2 L10.6 4.9 Z"/><circle cx="12" cy="12" r="3"/>',
  folder: '<path d="M3 7 A2 2 0 0 1 5 5 L9 5 L11 7 L19 7 A2 2 0 0 1 21 9 L21 17 A2 2 0 0 1 19 19 L5 19 ' +
      'A2 2 0 0 1 3 17 Z"/>',
  warn: '<path d="M12 4 L2.5 20 L21.5 20 Z"/><path d="M12 10 L12 14"/><path d="M12 17 L12 17.5"/>',
  down: '<path d="M12 4 L12 15"/><path d="M7 11 L12 16 L17 11"/><path d="M5 20 L19 20"/>',
};

const ERRORS = {
  wrong: 'That email or name and password don\'t match.',
  email: 'That doesn\'t look like an email address.',
  emailtaken: 'Another account already uses that email.',
  tag: 'More than one player has that name. Add your tag, like Name#1234.',
  name: 'Names are 2 to 16 letters or digits and start with a letter.',
  password: 'Pick a password of at least 8 characters.',
  banned: 'This account can\'t play right now. Write to us if you think that\'s wrong.',
  rate: 'Too many tries. Wait a few minutes and try again.',
  offline: 'We can\'t reach the Emberwake servers. Check your connection.',
  unavailable: 'The servers answered, but the launcher service isn\'t available right now. Try again in a bit.',
  error: 'Something went wrong. Try again in a bit.',
};

const CHANNELS = {latest: 'Latest', experimental: 'Experimental'};
const PLACES = {downloads: 'Downloads', games: 'Games', previous: 'your install folder'};

// Install failures, sorted by how the host's failure text begins; a null title takes the default.
const INSTALL_FAILURES = [
  {starts: ['net', 'http', 'offline'], title: null,
    text: 'We couldn\'t reach the download server. Your files are fine. Check your connection and try again.'},
  {starts: ['size', 'sha256', 'manifest', 'layout', 'unzip', 'zip entry', 'not a download', 'platform'],
    title: 'The download didn\'t check out.',
    text: 'The download didn\'t match what we published, so we threw it away. Your files are fine. ' +
        'Try again in a bit.'},
  {starts: ['folder not empty'], title: 'That folder has other files in it.',
    text: 'Pick an empty folder for the game in Settings.'},
  {starts: ['folder in use'], title: 'Another launcher is installing into that folder.',
    text: 'Let it finish, then try again. Your files are fine.'},
  {starts: ['write', 'move'], title: 'We couldn\'t write to the install folder.',
    text: 'Pick another folder in Settings, or check that this one is yours to write to.'},
];
const INSTALL_FAILED_OTHERWISE =
    'Something went wrong. Your files are fine. Try again, and if it keeps happening send us the log.';
const INSTALL_VERBS = {
  Install: {button: 'Installing', note: 'Installing build '},
  Switch: {button: 'Switching', note: 'Switching to build '},
  Update: {button: 'Updating', note: 'Updating to build '},
};

const SECTIONS = ['home', 'signin', 'emailask', 'settings', 'notice', 'article'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const PLAYING_MS = 8000;

// ===== Page state: what the host last answered ==================================================

const state = {
  boot: null,  // the last BootInfo
  status: null,  // the last AccountStatus
  latest: null,  // the newest update check's answer for the picked channel
  latestErr: '',  // or the error word it failed with
  checked: false,  // the newest update check has answered
  checking: Promise.resolve(),  // the newest update check
  news: [],
  newsReady: Promise.resolve(),  // the first news load
  busy: false,  // one action at a time
  pct: 0,  // the last download percent
  speed: {at: 0, got: 0, rate: 0},  // the download rate sample
  emailFrom: 'prompt',  // where the e-mail prompt was opened from
  articleBack: null,  // what the reader's Close does; none: the home flow
  articleFrom: null,  // finds the control that opened the reader, which takes the focus back
  resume: null,  // the control that takes the focus once it can, {find, from} (see focusNext)
  articleOpen: null,  // the newest opening of the reader; older answers are dropped
  installing: null,  // while an install runs: its button label and note, to show it again
  repair: false,  // the last files check found something to repair: its button repairs
  failed: null,  // the last install failure, its title and how often in a row: a retry shows it tried
  barSaid: 0,  // when a screen reader was last told the progress bar's value
};

// ===== Frame ====================================================================================

const $ = (id) => document.getElementById(id);
const shown = (id) => !$(id).classList.contains('hide');

// A table entry for a text from the host; inherited names such as "constructor" are no entries.
const entry = (table, key) => (typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined);
// Fields of records the host passes on unvalidated (the news cache), read as the page expects them.
const text = (value) => (typeof value === 'string' ? value : '');
const count = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function show(id) {
  for (const section of SECTIONS) $(section).classList.toggle('hide', section !== id);
  centre($(id));
  $('dim').classList.toggle('hide', id === 'home');
  // The gear looks active only while Settings, or the e-mail prompt opened from it, is on screen.
  $('gear').classList.toggle('on', id === 'settings' || (id === 'emailask' && state.emailFrom === 'settings'));
  resume();
  // A control that is not on the new screen waits no longer.
  if (state.resume && !shownNode(state.resume.find())) state.resume = null;
}

// A centred panel sits on whole pixels: half a pixel off and its text blurs. Placed again whenever
// its size or the window's changes. A card stands where it would without its error line, so the
// line grows it downwards instead of moving it.
function centre(panel) {
  if (!panel.classList.contains('a-panel') || panel.classList.contains('hide')) return;
  const box = panel.getBoundingClientRect();
  const error = panel.classList.contains('card') ? panel.querySelector('.err').getBoundingClientRect().height : 0;
  const view = document.documentElement;
  panel.style.left = Math.max(0, Math.round((view.clientWidth - box.width) / 2)) + 'px';
  panel.style.top = Math.max(0, Math.round((view.clientHeight - box.height + error) / 2)) + 'px';
}

function keepCentred() {
  const panels = [...document.querySelectorAll('.a-panel')];
  const watch = new ResizeObserver((changes) => changes.forEach((change) => centre(change.target)));
  for (const panel of panels) watch.observe(panel);
  window.addEventListener('resize', () => panels.forEach(centre));
}

function art(which) {
  $('bg').style.backgroundImage = cssUrl(ART[which]);
}

function cssUrl(url) {
  return 'url("' + url.replace(/["\\\n\r\f]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ') + '")';
}

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = text;
  return node;
}

function svg(name) {
  const box = document.createElement('span');
  box.innerHTML = '<svg class="ic" viewBox="0 0 24 24" aria-hidden="true">' + ICON[name] + '</svg>';
  return box.firstChild;
}

// Decimal units: GB with one decimal from 10^9 bytes on, else whole MB (at least 1); halves up.
function size(n) {
  if (n >= 1e9) {
    const tenths = Math.floor((n + 5e7) / 1e8);
    return Math.floor(tenths / 10) + '.' + (tenths % 10) + ' GB';
  }
  return Math.max(1, Math.floor((n + 5e5) / 1e6)) + ' MB';
}

// "2024-03-05" gives "5 Mar"; anything else gives the empty text.
function day(iso) {
  const parts = typeof iso === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso) : null;
  if (!parts) return '';
  const month = Number(parts[2]);
  if (month < 1 || month > 12) return '';
  return Number(parts[3]) + ' ' + MONTHS[month - 1];
}

function topBar() {
  const {boot, status} = state;
  const signedIn = Boolean(boot && boot.signedIn);
  $('who').classList.toggle('hide', !signedIn);
  $('gear').classList.toggle('hide', !signedIn);
  const name = boot && typeof boot.name === 'string' ? boot.name : '';
  $('whoname').textContent = name.split('#')[0];
  $('whodot').className = status && status.state === 'offline' ? 'dot amber' : 'dot';
}

// ===== Keyboard focus ===========================================================================

// A control the keyboard can be on: shown and enabled. Disabling or hiding the focused control
// leaves the focus on nothing, where Enter does nothing and Tab starts over.
const shownNode = (node) => Boolean(node) && node.getClientRects().length > 0;
const focusable = (node) => shownNode(node) && node !== document.body && !node.disabled;

// An action that disables or hides the control the player used names, with `find`, the control
// that takes the focus next: it takes it once it is shown and enabled, unless the player has
// moved the focus to another control meanwhile.
function focusNext(find) {
  state.resume = {find, from: document.activeElement};
}

function resume() {
  if (!state.resume) return;
  const now = document.activeElement;
  if (focusable(now) && now !== state.resume.from) {
    state.resume = null;
    return;
  }
  const next = state.resume.find();
  if (focusable(next)) focusOn(next);
}

// The page moves the focus itself; a control still waiting for it gives up.
function focusOn(node) {
  state.resume = null;
  node.focus();
}

// Tab and Shift+Tab go round the controls on screen. Left to itself, the web view hands the focus
// out of the page past the last control, or from one that a new screen hid, and none shows again.
function onTab(event) {
  // The window's web view gives Shift+Tab no key name, only the key's place.
  const tab = event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
  if (!tab || event.altKey || event.ctrlKey || event.metaKey) return;
  const controls = [...document.querySelectorAll('button, input, [tabindex]')]
      .filter((node) => node.tabIndex >= 0 && focusable(node));
  // The screen's controls first; the window's own buttons close the round.
  const windowButtons = controls.filter((node) => node.closest('.wc'));
  const stops = [...controls.filter((node) => !windowButtons.includes(node)), ...windowButtons];
  if (stops.length === 0) return;
  event.preventDefault();
  const at = stops.indexOf(document.activeElement);
  // From no control: the first forwards, the last backwards.
  const next = event.shiftKey ? (at < 0 ? stops.length : at) - 1 : at + 1;
  stops[(next + stops.length) % stops.length].focus();
}

// A control that took the focus before the player did anything shows the ring; pressed with the
// mouse, it takes the focus again as a click, without it.
function onPress(event) {
  const node = document.activeElement;
  if (node instanceof HTMLButtonElement && node.contains(event.target) && node.matches(':focus-visible')) node.blur();
}

// ===== Notices and messages =====================================================================

const message = (word) => entry(ERRORS, word) || ERRORS.error;

// red: a failure. text: a string, or a list of strings and elements. buttons: [label, kind ("gold",
// "quiet" or "" for a plain button), action] in their order. tip: the tooltip of the text.
function notice({icon, red = false, title, text: body, buttons, tip = ''}) {
  art('notice');
  const mark = $('nmark');
  mark.className = red ? 'mk r' : 'mk';
  mark.replaceChildren(svg(icon));
  $('ntitle').textContent = title;
  $('ntext').replaceChildren(...[body].flat());
  $('ntext').title = tip;
  $('nbuttons').replaceChildren(...buttons.map(([label, kind, action]) => {
    const button = el('button', kind ? 'btn ' + kind : 'btn', label);
    button.type = 'button';
    button.addEventListener('click', () => action());
    return button;
  }));
  show('notice');
  // The notice stops the player: its first button takes the focus, unless one of its buttons has
  // it back from the reader.
  if (!$('nbuttons').contains(document.activeElement)) focusOn($('nbuttons').firstChild);
}

function showApiError(word) {
  const title = word === 'offline' ? 'We can\'t reach the Emberwake servers.' :
      word === 'unavailable' ? 'The launcher service isn\'t available.' : 'Something went wrong.';
  notice({icon: 'warn', red: true, title, text: message(word),
    buttons: [['Try again', 'gold', start], ['Copy the log', '', copyLog]]});
}

// The web view takes clipboard writes only while the click is handled, so the item goes over at
// once and its text follows when the host answers. A clipboard that refuses changes nothing.
function copyLog() {
  const log = call('log_text').then((text) => new Blob([text], {type: 'text/plain'}));
  try {
    navigator.clipboard.write([new ClipboardItem({'text/plain': log})]).catch(() => {});
  } catch {
    // No clipboard at all: the same as a refusal.
  }
}

// ===== Start-up and routing =====================================================================

async function loadBoot() {
  state.boot = await call('boot');
  topBar();
}

// Only one action at a time; the channel switch shows the lock while one runs.
function setBusy(on) {
  state.busy = on;
  paintChan();
}

const newsList = (list) => (Array.isArray(list) ? list.filter((n) => n !== null && typeof n === 'object') : []);

async function first() {
  const [answer, kept] = await Promise.all([call('boot'), call('news_cached')]);
  state.boot = answer;
  state.news = newsList(kept);
  topBar();
  state.newsReady = loadNews();
  const reuse = Boolean(state.boot.signedIn && state.boot.install.present);
  if (reuse) {
    checkLatest();
    paintHome();
  }
  await refreshAndRoute({reuse});
}

async function loadNews() {
  try {
    state.news = newsList(await call('news'));
  } catch {
    state.news = [];
  }
  if (shown('home') && !state.busy) heroAndCards();
}

// reuse: the home flow goes on with the update check that is already running.
async function after(s, {reuse = false} = {}) {
  state.status = s;
  await loadBoot();
  if (s.state === 'signin') {
    showSignin();
  } else if (state.boot.askEmail) {
    showEmailAsk('prompt');
  } else {
    await home({reuse});
  }
}

// Asks for the account status and routes by it; a failed check shows its notice and stops there.
async function refreshAndRoute({reuse = false} = {}) {
  let account;
  try {
    account = await call('refresh');
  } catch (word) {
    showApiError(word);
    return;
  }
  await after(account, {reuse});
}

async function start() {
  await loadBoot();
  await refreshAndRoute();
}

// ===== Sign-in card and e-mail prompt ===========================================================

function showSignin() {
  art('signin');
  $('signerr').textContent = state.status && state.status.offline === true ? ERRORS.offline : '';
  show('signin');
  focusOn($('sname').value ? $('spass') : $('sname'));
}

async function submit(form, errBox, command, args) {
  if (state.busy) return;
  const button = form.querySelector('[type=submit]');
  setBusy(true);
  button.disabled = true;
  errBox.textContent = '';
  try {
    const answer = await call(command, args);
    form.querySelector('[type=password]').value = '';
    await after(answer);
  } catch (word) {
    errBox.textContent = message(word);
    // The password is the next thing to type.
    focusOn(form.querySelector('[type=password]'));
  } finally {
    button.disabled = false;
    setBusy(false);
  }
}

function signIn(event) {
  event.preventDefault();
  submit($('signform'), $('signerr'), 'sign_in', {name: $('sname').value, password: $('spass').value});
}

async function logout() {
  await call('logout');
  state.status = null;
  await loadBoot();
  showSignin();
}

function showEmailAsk(from) {
  state.emailFrom = from;
  const change = from === 'settings' && Boolean(state.boot.email);
  $('emailtitle').textContent = change ? 'Change your email' : 'Add your email to sign in with it';
  $('emailgo').textContent = change ? 'Save email' : 'Add email';
  $('emailskip').textContent = from === 'prompt' ? 'Later' : 'Cancel';
  $('aemail').value = '';
  $('apass').value = '';
  $('emailerr').textContent = '';
  art('signin');
  show('emailask');
  focusOn($('aemail'));
}

async function setEmail(event) {
  event.preventDefault();
  if (state.busy) return;
  setBusy(true);
  focusNext(() => $('emailgo'));
  $('emailgo').disabled = true;
  $('emailerr').textContent = '';
  try {
    await call('set_email', {password: $('apass').value, email: $('aemail').value});
    $('apass').value = '';
    // Not busy for the home flow that follows: busy, its channel switch would show the lock and its
    // update check would land without repainting the panel.
    setBusy(false);
    await emailDone();
  } catch (word) {
    $('emailerr').textContent = message(word);
    // The address is what to change, as the password is on the sign-in card.
    if (word === 'email' || word === 'emailtaken') focusOn($('aemail'));
  } finally {
    $('emailgo').disabled = false;
    setBusy(false);
    resume();
  }
}

async function emailSkip() {
  if (state.emailFrom === 'prompt') await call('email_later');
  await emailDone();
}

async function emailDone() {
  await loadBoot();
  if (state.emailFrom === 'settings') {
    focusNext(() => $('setemailbtn'));
    openSettings();
  } else {
    await home();
  }
}

// ===== Home screen and update check =============================================================

function heroAndCards() {
  const item = state.news[0];
  const cap = [];
  if (item && count(item.build) > 0) cap.push('Build ' + item.build);
  if (item && day(item.date)) cap.push(day(item.date));
  $('herocap').textContent = cap.join(' · ');
  $('herotitle').textContent = item ? text(item.title) : '';
  $('herotext').textContent = item ? text(item.summary) : '';
  $('heroread').classList.toggle('hide', !item);
  const cards = $('cards');
  const focused = [...cards.children].indexOf(document.activeElement);
  cards.replaceChildren(...state.news.slice(0, 3).map(newsCard));
  // The keyboard stays on the card in the same place.
  if (focused >= 0 && cards.children[focused]) cards.children[focused].focus();
}

function newsCard(item, position) {
  const card = el('button', 'news');
  card.type = 'button';
  card.style.backgroundImage = cssUrl(text(item.hero) || CARD_ART[position % CARD_ART.length]);
  const caption = el('div', 't');
  caption.append(el('div', 'cap', day(item.date)), el('b', '', text(item.title)));
  card.append(caption);
  const from = () => $('cards').children[position];
  card.addEventListener('click', () => openArticle(item, {back: backHome, from}));
  return card;
}

// The first row of the play panel's table that applies: the note, the dot, the button.
function playRow() {
  const present = Boolean(state.boot.install.present);
  const build = state.boot.install.build;
  const name = channelName(state.boot.channel);
  const missing = {label: 'Install', disabled: true};
  if (!state.checked) {
    return present ? {note: 'Build ' + build + ' · checking for updates', label: 'Play'} :
                     {note: 'Checking for updates', ...missing};
  }
  if (!state.latest && state.latestErr === 'nochannel') {
    return {note: 'No ' + name + ' build is out yet.', ...(present ? {label: 'Play'} : missing)};
  }
  if (!state.latest && present) return {note: 'Build ' + build, label: 'Play'};
  if (!state.latest) {
    const note = state.latestErr === 'offline' ? 'Can\'t reach the download server.' : 'The game is not installed yet';
    return {note, ...missing};
  }
  const download = size(state.latest.size);
  if (!present) return {note: 'Build ' + state.latest.build + ' · ' + download + ' to download', label: 'Install'};
  if (state.latest.switch) {
    return {note: 'Build ' + state.latest.build + ' on ' + name + ' · ' + download, label: 'Switch to ' + name};
  }
  if (state.latest.update) return {note: 'Build ' + state.latest.build + ' available · ' + download, label: 'Update'};
  return {note: 'Build ' + build + ' · up to date', label: 'Play', dot: true};
}

const channelName = (channel) => entry(CHANNELS, channel) || CHANNELS.latest;

function playBlock() {
  const row = playRow();
  const note = $('playnote');
  note.replaceChildren();
  if (row.dot) note.append(el('span', 'dot'));
  note.append(el('span', '', row.note));
  $('progress').classList.add('hide');
  $('play').textContent = row.label;
  $('play').disabled = Boolean(row.disabled);
  $('chaninfo').textContent = state.boot.install.present ?
      'Installed: build ' + state.boot.install.build + ' · ' + channelName(state.boot.installedChannel) : '';
  paintChan();
  resume();
}

// Locked, the buttons stay where the keyboard can reach them: a reader hears them disabled.
function paintChan() {
  for (const button of $('chan').querySelectorAll('button')) {
    const picked = Boolean(state.boot) && button.value === state.boot.channel;
    button.classList.toggle('on', picked);
    button.setAttribute('aria-pressed', String(picked));
    button.setAttribute('aria-disabled', String(state.busy));
  }
  $('chan').classList.toggle('lock', state.busy);
}

function paintHome() {
  art('home');
  heroAndCards();
  playBlock();
  show('home');
  focusMainAction();
}

// The keyboard that is on nothing, as at start, after signing in or after an install that ended
// behind Settings or the reader, lands on the big button, now or once it is enabled.
function focusMainAction() {
  if (focusable(document.activeElement) || state.resume) return;
  if (focusable($('play'))) focusOn($('play'));
  else focusNext(() => $('play'));
}

// Settles once its answer has been applied, or dropped because a newer check started; never fails.
// soft: the play panel keeps the last answer until this one lands.
function checkLatest({soft = false} = {}) {
  if (!soft) state.checked = false;
  const land = (answer, word) => {
    if (state.checking !== check) return;
    state.latest = answer;
    state.latestErr = word;
    state.checked = true;
    if (!state.busy && shown('home')) playBlock();
  };
  const check = call('latest').then((answer) => land(answer, ''), (word) => land(null, String(word)));
  state.checking = check;
  return check;
}

// updateNow: install at once when the installed build is older than the channel's (an adopted copy).
// reuse: go on with the running update check. soft: keep the play panel until the new answer is in.
async function home({updateNow = false, reuse = false, soft = false} = {}) {
  await loadBoot();
  const check = reuse ? state.checking : checkLatest({soft});
  if (!state.boot.install.present && !updateNow) {
    const copies = await call('found').catch(() => []);
    if (Array.isArray(copies) && copies.length > 0) {
      await check;
      showFound(copies[0]);
      return;
    }
  }
  paintHome();
  await check;
  if (state.latestErr === 'manifest') {
    state.pct = 0;
    showInstallError('manifest');
  } else if (updateNow && state.latest && state.boot.install.build < state.latest.build) {
    install();
  } else if (state.latest && state.latest.required) {
    await state.newsReady;
    showRequired();
  } else {
    paintHome();
  }
}

async function pickChannel(channel) {
  if (state.busy || !state.boot || channel === state.boot.channel) return;
  await call('set_channel', {channel});
  state.latest = null;
  state.latestErr = '';
  state.checked = false;
  await home();
}

function clickChannel(event) {
  const button = event.target.closest('#chan button');
  if (button) pickChannel(button.value);
}

function showFound(copy) {
  const path = text(copy.path);
  const build = count(copy.build);
  const where = copy.place === 'desktop' ? 'on the desktop' : 'in ' + (entry(PLACES, copy.place) || 'a folder');
  const title = build > 0 ? 'Found Emberwake build ' + build + ' ' + where + '.' :
                            'Found a copy of Emberwake ' + where + '.';
  const offer = state.latest && build < state.latest.build ?
      ' We can update it to build ' + state.latest.build + ' (' + size(state.latest.size) +
          ') instead of downloading everything again.' :
      ' We can keep it up to date from here.';
  notice({icon: 'folder', title, text: 'It is at ' + shortPath(path) + '.' + offer, tip: path, buttons: [
    ['Update this copy', 'gold', () => adoptCopy(path)],
    ['Choose a folder', '', async () => {
      if (await pickFolder()) await home();
    }],
    ['Fresh install', 'quiet', async () => {
      await call('decline', {path});
      await home();
    }],
  ]});
}

async function adoptCopy(path) {
  try {
    state.boot.install = await call('adopt', {path});
  } catch {
    return;  // the folder no longer holds the game: the notice stays
  }
  await home({updateNow: true});
}

// A path inside a user's home folder, written from "~".
function shortPath(path) {
  return path.replace(/^(?:[A-Za-z]:\\Users\\[^\\/]+|\/(?:home|Users)\/[^/]+)/, '~');
}

function showRequired() {
  const buttons = [['Update to build ' + state.latest.build, 'gold', install]];
  if (state.news.length > 0) {
    const notes = () => openArticle(state.news[0], {back: showRequired, from: () => $('nbuttons').lastChild});
    buttons.push(['Release notes', 'quiet', notes]);
  }
  notice({icon: 'down', title: 'This build is out of date.',
    text: 'Build ' + state.latest.build + ' is needed to play. The download is ' + size(state.latest.size) + '.',
    buttons});
}

// ===== Install and play =========================================================================

async function install() {
  if (state.busy) return;
  // The big button shows the install and is the next step after it.
  focusNext(() => $('play'));
  setBusy(true);
  state.pct = 0;
  state.speed = {at: performance.now(), got: 0, rate: 0};
  const {latest} = state;
  const verb = INSTALL_VERBS[!state.boot.install.present ? 'Install' : latest && latest.switch ? 'Switch' : 'Update'];
  state.installing = {button: verb.button, note: latest ? verb.note + latest.build : 'Getting the game'};
  $('barfill').style.width = '0%';
  $('progleft').textContent = '';
  $('progright').textContent = '';
  sayBar(0);
  showInstall();
  let failure = null;
  try {
    state.boot.install = await call('install_game');
  } catch (error) {
    failure = {text: error};
  }
  state.installing = null;
  setBusy(false);
  // Signed out meanwhile: the sign-in card stays.
  if (!state.boot.signedIn) return;
  if (failure) {
    showInstallError(failure.text);
  } else {
    state.failed = null;
    await home();
  }
}

// The home screen as the running install shows it; the progress area keeps what it was last told.
function showInstall() {
  art('install');
  heroAndCards();
  $('play').textContent = state.installing.button;
  $('play').disabled = true;
  $('playnote').replaceChildren(el('span', '', state.installing.note));
  paintChan();
  $('progress').classList.remove('hide');
  show('home');
}

// Back to the home screen from a panel: the running install when there is one, else the home flow.
function backHome() {
  return state.installing ? showInstall() : home();
}

function progress(p) {
  if (p === null || typeof p !== 'object') return;
  if (p.phase === 'download') {
    download(count(p.got), count(p.total));
  } else if (p.phase === 'unpack') {
    $('barfill').style.width = '100%';
    $('progleft').textContent = 'Unpacking';
    $('progright').textContent = '';
    sayBar(100);
  } else {
    $('progleft').textContent = 'Checking the files';
    sayBar(Number($('bar').getAttribute('aria-valuenow')));
  }
}

// What a screen reader hears of the bar: its percent and the texts beside it. Unchanged values
// are not spoken again.
function sayBar(percent) {
  const bar = $('bar');
  bar.setAttribute('aria-valuenow', String(percent));
  const words = [$('progleft').textContent, $('progright').textContent].filter(Boolean).join(' · ');
  if (words) bar.setAttribute('aria-valuetext', words);
  else bar.removeAttribute('aria-valuetext');
  state.barSaid = performance.now();
}

function download(got, total) {
  state.pct = Math.floor(got * 100 / Math.max(1, total));
  $('barfill').style.width = state.pct + '%';
  const now = performance.now();
  if (now - state.speed.at > 1000) {
    const rate = (got - state.speed.got) / ((now - state.speed.at) / 1000);
    state.speed = {at: now, got, rate: state.speed.rate === 0 ? rate : state.speed.rate * 0.7 + rate * 0.3};
  }
  $('progleft').textContent = size(got) + ' of ' + size(total);
  if (state.speed.rate > 0) {
    const minutes = Math.max(1, Math.floor((total - got) / state.speed.rate / 60 + 0.5));
    $('progright').textContent = size(state.speed.rate) + '/s · about ' + minutes + ' min left';
  }
  // A report comes with every megabyte: a reader that spoke each would never finish a sentence.
  if (now - state.barSaid >= 1000 || state.pct === 100) sayBar(state.pct);
}

function showInstallError(err) {
  const failure = err === undefined || err === null ? '' : String(err);
  const row = INSTALL_FAILURES.find((r) => r.starts.some((start) => failure.startsWith(start)));
  let title = row && row.title ? row.title :
      state.pct > 0 && state.pct < 100 ? 'The update stopped at ' + state.pct + '%.' : 'The download didn\'t finish.';
  let body = row ? row.text : INSTALL_FAILED_OTHERWISE;
  const manifest = failure === 'manifest' && state.pct === 0;
  if (manifest) {
    title = 'We couldn\'t check for updates.';
    body = 'The update info we got didn\'t match what we signed, so we ignored it. Your files are fine. ' +
        'Try again in a bit.';
  }
  const retry = ['Try again', 'gold', manifest ? start : install];
  const buttons = manifest && state.boot.channel === 'experimental' ?
      [retry, ['Use Latest', '', () => pickChannel('latest')], ['Copy the log', '', copyLog]] :
      [retry, ['Copy the log', '', copyLog], ['Settings', 'quiet', openSettings]];
  notice({icon: 'warn', red: true, title, text: [body, ...triedAgain(failure, title)], buttons});
}

// A retry that fails at once, as while another launcher holds the folder, would bring back the
// very same notice: the same failure counts its tries instead, so the player sees that it tried.
// The count and its word stay on one line.
function triedAgain(failure, title) {
  const same = state.failed && state.failed.failure === failure && state.failed.title === title;
  state.failed = {failure, title, times: same ? state.failed.times + 1 : 1};
  return same ? [' Still the same after ', el('span', 'nobr', state.failed.times + ' tries.')] : [];
}

async function playNow() {
  if (state.busy) return;
  const button = $('play');
  focusNext(() => button);
  if (!state.checked) {
    button.disabled = true;
    await state.checking;
    if (state.busy) return;
  }
  if (!state.boot.install.present || (state.latest && state.latest.update)) {
    install();
    return;
  }
  setBusy(true);
  button.disabled = true;
  button.textContent = 'Starting';
  let answer;
  try {
    answer = await call('play');
  } catch (word) {
    setBusy(false);
    await playFailed(word);
    return;
  }
  setBusy(false);
  if (answer.state === 'started') {
    button.textContent = 'Playing';
    setTimeout(() => {
      button.disabled = false;
      button.textContent = 'Play';
      resume();
    }, PLAYING_MS);
  } else {
    await after(answer);
  }
}

async function playFailed(word) {
  if (word === 'notinstalled') {
    await home();
  } else if (word === 'start') {
    notice({icon: 'warn', red: true, title: 'The game didn\'t start.',
      text: 'Check files in Settings, then try again. If it keeps happening send us the log.',
      buttons: [['Try again', 'gold', start], ['Copy the log', '', copyLog], ['Settings', 'quiet', openSettings]]});
  } else {
    showApiError(word);
  }
}

// ===== Settings =================================================================================

function openSettings() {
  const installed = state.boot.install;
  $('setdir').textContent = installed.dir;
  paintToggle();
  filesLine(!installed.present ? 'Not installed' :
      'Build ' + installed.build + (installed.size ? ' · ' + size(installed.size) : ''));
  state.repair = false;
  $('setcheck').textContent = 'Check files';
  $('setcheck').disabled = !installed.present;
  $('setacct').textContent = 'Signed in as ' + state.boot.name;
  $('setemail').textContent = state.boot.email || 'Not added yet';
  $('setemailbtn').textContent = state.boot.email ? 'Change' : 'Add';
  art('home');
  show('settings');
  // Opened from a notice, whose button went with it: the gear, which also leaves Settings.
  if (!focusable(document.activeElement)) focusOn($('gear'));
}

// The game files line keeps to one line; its tooltip holds the whole text.
function filesLine(line) {
  $('setfiles').textContent = line;
  $('setfiles').title = line;
}

async function closeSettings() {
  $('gear').classList.remove('on');
  focusNext(() => $('gear'));
  const {status} = state;
  // The install ends in the home flow of its own.
  if (state.installing) showInstall();
  else if (status && (status.state === 'open' || status.state === 'offline')) await home({soft: true});
  else await start();
}

async function pickFolder() {
  const path = await call('pick_folder');
  if (typeof path !== 'string') return false;
  try {
    state.boot.install = await call('set_folder', {path});
  } catch {
    return false;
  }
  return true;
}

async function changeFolder() {
  if (await pickFolder()) openSettings();
}

function paintToggle() {
  const on = state.boot.closeOnLaunch === true;
  $('settoggle').classList.toggle('on', on);
  $('settoggle').setAttribute('aria-checked', String(on));
}

function flipClose() {
  state.boot.closeOnLaunch = !state.boot.closeOnLaunch;
  paintToggle();
  call('set_close', {on: state.boot.closeOnLaunch});
}

async function checkFiles() {
  const button = $('setcheck');
  if (state.repair) {
    install();
    return;
  }
  focusNext(() => button);
  button.disabled = true;
  button.textContent = 'Checking';
  const result = await call('check_files');
  button.disabled = false;
  const bad = count(result.bad);
  if (!result.known) {
    filesLine('This copy wasn\'t installed by the launcher, so there\'s nothing to compare. ' +
        'Repair downloads it again.');
  } else if (bad === 0) {
    filesLine('All files are fine.');
  } else {
    filesLine(bad + (bad === 1 ? ' file is' : ' files are') + ' changed or missing.');
  }
  state.repair = !result.known || bad > 0;
  button.textContent = state.repair ? 'Repair' : 'Check files';
  resume();
}

// ===== Article reader ===========================================================================

// back: what Close does. from: finds the control that opened the reader once its screen is back.
function openArticle(item, {back, from}) {
  $('acap').textContent = day(item.date);
  $('atitle').textContent = text(item.title);
  $('abody').replaceChildren(el('p', '', text(item.summary)));
  $('abody').scrollTop = 0;
  state.articleBack = back;
  state.articleFrom = from;
  const opening = {};
  state.articleOpen = opening;
  show('article');
  // The keys scroll the article.
  focusOn($('abody'));
  call('article', {url: text(item.url)}).then((answer) => {
    if (state.articleOpen === opening) fillArticle(item, answer);
  }, () => {});
}

function fillArticle(item, answer) {
  const body = $('abody');
  body.replaceChildren();
  if (text(item.hero)) {
    const picture = el('img', 'hero');
    picture.src = item.hero;
    picture.alt = '';
    body.append(picture);
  }
  const blocks = answer && Array.isArray(answer.blocks) ? answer.blocks : [];
  for (const block of blocks) {
    const node = articleBlock(block === null || typeof block !== 'object' ? {} : block);
    if (node) body.append(node);
  }
}

const BLOCK_TAGS = {heading: 'h3', sub: 'h4', item: 'li'};

function articleBlock(block) {
  if (block.kind === 'image') {
    if (!text(block.src)) return null;
    const picture = el('img');
    picture.src = block.src;
    picture.alt = text(block.text);
    return picture;
  }
  const node = el(entry(BLOCK_TAGS, block.kind) || 'p');
  inline(node, text(block.text));
  return node;
}

// Bold runs between two asterisks and italic runs between one, tried in that order at each place.
// Only those runs are formatted: asterisks that nothing closes, even a row of them, stay text.
const RUNS = /(\*\*[^*]+\*\*|\*[^*]+\*)/;

function inline(parent, line) {
  line.split(RUNS).forEach((piece, index) => {
    if (!piece) return;
    if (index % 2 === 0) parent.append(document.createTextNode(piece));
    else if (piece.startsWith('**')) parent.append(el('b', '', piece.slice(2, -2)));
    else parent.append(el('i', '', piece.slice(1, -1)));
  });
}

function closeArticle() {
  state.articleOpen = null;
  focusNext(state.articleFrom);
  if (state.articleBack) state.articleBack();
  else backHome();
}

// ===== Wiring ===================================================================================

function onEscape(event) {
  if (event.key !== 'Escape') return;
  if (shown('article')) closeArticle();
  else if (shown('settings')) closeSettings();
}

function wire() {
  const on = (id, type, handler) => $(id).addEventListener(type, handler);
  on('wmin', 'click', () => host.window.minimize());
  on('wclose', 'click', () => host.window.close());
  on('gear', 'click', () => (shown('settings') ? closeSettings() : openSettings()));
  on('setclose', 'click', () => closeSettings());
  on('settoggle', 'click', flipClose);
  on('setchange', 'click', () => changeFolder());
  on('setcheck', 'click', () => checkFiles());
  on('setlogout', 'click', () => logout());
  on('setemailbtn', 'click', () => showEmailAsk('settings'));
  on('play', 'click', () => playNow());
  on('heroread', 'click', () => {
    if (state.news.length > 0) openArticle(state.news[0], {back: backHome, from: () => $('heroread')});
  });
  on('aclose', 'click', closeArticle);
  on('signform', 'submit', signIn);
  on('emailform', 'submit', setEmail);
  on('emailskip', 'click', () => emailSkip());
  on('chan', 'click', clickChannel);
  document.addEventListener('keydown', onEscape);
  document.addEventListener('keydown', onTab);
  document.addEventListener('mousedown', onPress, true);
}

document.addEventListener('DOMContentLoaded', () => {
  wire();
  keepCentred();
  $('gear').append(svg('gear'));
  host.listen('progress', progress);
  art('home');
  first();
});
