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

let boot = null;
let status = null;
let latest = null;
let latestErr = '';
let checked = false;
let checking = Promise.resolve();
let news = [];
let newsReady = Promise.resolve();
let busy = false;
let pct = 0;
let speed = {at: 0, got: 0, rate: 0};
let emailFrom = 'prompt';
let articleBack = null;
let articleOpen = null;  // the newest opening of the reader; older answers are dropped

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
  $('dim').classList.toggle('hide', id === 'home');
  // The gear looks active only while Settings, or the e-mail prompt opened from it, is on screen.
  $('gear').classList.toggle('on', id === 'settings' || (id === 'emailask' && emailFrom === 'settings'));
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
  const signedIn = Boolean(boot && boot.signedIn);
  $('who').classList.toggle('hide', !signedIn);
  $('gear').classList.toggle('hide', !signedIn);
  const name = boot && typeof boot.name === 'string' ? boot.name : '';
  $('whoname').textContent = name.split('#')[0];
  $('whodot').className = status && status.state === 'offline' ? 'dot amber' : 'dot';
}

// ===== Notices and messages =====================================================================

const message = (word) => entry(ERRORS, word) || ERRORS.error;

// buttons: [label, kind ("gold", "quiet" or "" for a plain button), action] in their order.
function notice(icon, red, title, body, buttons, tip) {
  art('notice');
  const mark = $('nmark');
  mark.className = red ? 'mk r' : 'mk';
  mark.replaceChildren(svg(icon));
  $('ntitle').textContent = title;
  $('ntext').textContent = body;
  $('ntext').title = tip || '';
  $('nbuttons').replaceChildren(...buttons.map(([label, kind, action]) => {
    const button = el('button', kind ? 'btn ' + kind : 'btn', label);
    button.type = 'button';
    button.addEventListener('click', () => action());
    return button;
  }));
  show('notice');
}

function showApiError(word) {
  const title = word === 'offline' ? 'We can\'t reach the Emberwake servers.' :
      word === 'unavailable' ? 'The launcher service isn\'t available.' : 'Something went wrong.';
  notice('warn', true, title, message(word), [['Try again', 'gold', start], ['Copy the log', '', copyLog]]);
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
  boot = await call('boot');
  topBar();
}

// Only one action at a time; the channel switch shows the lock while one runs.
function setBusy(on) {
  busy = on;
  paintChan();
}

const newsList = (list) => (Array.isArray(list) ? list.filter((n) => n !== null && typeof n === 'object') : []);

async function first() {
  const [answer, kept] = await Promise.all([call('boot'), call('news_cached')]);
  boot = answer;
  news = newsList(kept);
  topBar();
  newsReady = loadNews();
  const reuse = Boolean(boot.signedIn && boot.install.present);
  if (reuse) {
    checkLatest(false);
    paintHome();
  }
  await refreshAndRoute(reuse);
}

async function loadNews() {
  try {
    news = newsList(await call('news'));
  } catch {
    news = [];
  }
  if (shown('home') && !busy) heroAndCards();
}

async function after(s, reuse) {
  boot = await call('boot');
  status = s;
  topBar();
  if (s.state === 'signin') {
    showSignin();
  } else if (boot.askEmail) {
    showEmailAsk('prompt');
  } else {
    await home(false, reuse);
  }
}

// Asks for the account status and routes by it; a failed check shows its notice and stops there.
async function refreshAndRoute(reuse) {
  let account;
  try {
    account = await call('refresh');
  } catch (word) {
    showApiError(word);
    return;
  }
  await after(account, reuse);
}

async function start() {
  await loadBoot();
  await refreshAndRoute(false);
}

// ===== Sign-in card and e-mail prompt ===========================================================

function showSignin() {
  art('signin');
  $('signerr').textContent = status && status.offline === true ? ERRORS.offline : '';
  show('signin');
  ($('sname').value ? $('spass') : $('sname')).focus();
}

async function submit(form, errBox, command, args) {
  if (busy) return;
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
  boot = await call('boot');
  status = null;
  topBar();
  showSignin();
}

function showEmailAsk(from) {
  emailFrom = from;
  const change = from === 'settings' && Boolean(boot.email);
  $('emailtitle').textContent = change ? 'Change your email' : 'Add your email to sign in with it';
  $('emailgo').textContent = change ? 'Save email' : 'Add email';
  $('emailskip').textContent = from === 'prompt' ? 'Later' : 'Cancel';
  $('aemail').value = '';
  $('apass').value = '';
  $('emailerr').textContent = '';
  art('signin');
  show('emailask');
  $('aemail').focus();
}

async function setEmail(event) {
  event.preventDefault();
  if (busy) return;
  setBusy(true);
  $('emailgo').disabled = true;
  $('emailerr').textContent = '';
  try {
    await call('set_email', {password: $('apass').value, email: $('aemail').value});
    $('apass').value = '';
    setBusy(false);
    await emailDone();
  } catch (word) {
    $('emailerr').textContent = message(word);
  } finally {
    $('emailgo').disabled = false;
    setBusy(false);
  }
}

async function emailSkip() {
  if (emailFrom === 'prompt') await call('email_later');
  await emailDone();
}

async function emailDone() {
  await loadBoot();
  if (emailFrom === 'settings') openSettings();
  else await home();
}

// ===== Home screen and update check =============================================================

function heroAndCards() {
  const item = news[0];
  const cap = [];
  if (item && count(item.build) > 0) cap.push('Build ' + item.build);
  if (item && day(item.date)) cap.push(day(item.date));
  $('herocap').textContent = cap.join(' · ');
  $('herotitle').textContent = item ? text(item.title) : '';
  $('herotext').textContent = item ? text(item.summary) : '';
  $('heroread').classList.toggle('hide', !item);
  $('cards').replaceChildren(...news.slice(0, 3).map(newsCard));
}

function newsCard(item, position) {
  const card = el('button', 'news');
  card.type = 'button';
  card.style.backgroundImage = cssUrl(text(item.hero) || CARD_ART[position % CARD_ART.length]);
  const caption = el('div', 't');
  caption.append(el('div', 'cap', day(item.date)), el('b', '', text(item.title)));
  card.append(caption);
  card.addEventListener('click', () => openArticle(item, () => home()));
  return card;
}

// The first row of the play panel's table that applies: the note, the dot, the button.
function playRow() {
  const present = Boolean(boot.install.present);
  const build = boot.install.build;
  const name = channelName(boot.channel);
  const missing = {label: 'Install', disabled: true};
  if (!checked) {
    return present ? {note: 'Build ' + build + ' · checking for updates', label: 'Play'} :
                     {note: 'Checking for updates', ...missing};
  }
  if (!latest && latestErr === 'nochannel') {
    return {note: 'No ' + name + ' build is out yet.', ...(present ? {label: 'Play'} : missing)};
  }
  if (!latest && present) return {note: 'Build ' + build, label: 'Play'};
  if (!latest) {
    const note = latestErr === 'offline' ? 'Can\'t reach the download server.' : 'The game is not installed yet';
    return {note, ...missing};
  }
  const download = size(latest.size);
  if (!present) return {note: 'Build ' + latest.build + ' · ' + download + ' to download', label: 'Install'};
  if (latest.switch) {
    return {note: 'Build ' + latest.build + ' on ' + name + ' · ' + download, label: 'Switch to ' + name};
  }
  if (latest.update) return {note: 'Build ' + latest.build + ' available · ' + download, label: 'Update'};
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
  $('chaninfo').textContent = boot.install.present ?
      'Installed: build ' + boot.install.build + ' · ' + channelName(boot.installedChannel) : '';
  paintChan();
}

function paintChan() {
  for (const button of $('chan').querySelectorAll('button')) {
    button.classList.toggle('on', Boolean(boot) && button.value === boot.channel);
  }
  $('chan').classList.toggle('lock', busy);
}

function paintHome() {
  art('home');
  heroAndCards();
  playBlock();
  show('home');
}

// Settles once its answer has been applied, or dropped because a newer check started; never fails.
function checkLatest(soft) {
  if (!soft) checked = false;
  const land = (answer, word) => {
    if (checking !== check) return;
    latest = answer;
    latestErr = word;
    checked = true;
    if (!busy && shown('home')) playBlock();
  };
  const check = call('latest').then((answer) => land(answer, ''), (word) => land(null, String(word)));
  checking = check;
  return check;
}

async function home(updateNow = false, reuse = false, soft = false) {
  await loadBoot();
  const check = reuse ? checking : checkLatest(soft);
  if (!boot.install.present && !updateNow) {
    const copies = await call('found').catch(() => []);
    if (Array.isArray(copies) && copies.length > 0) {
      await check;
      showFound(copies[0]);
      return;
    }
  }
  paintHome();
  await check;
  if (latestErr === 'manifest') {
    pct = 0;
    showInstallError('manifest');
  } else if (updateNow && latest && boot.install.build < latest.build) {
    install();
  } else if (latest && latest.required) {
    await newsReady;
    showRequired();
  } else {
    paintHome();
  }
}

async function pickChannel(channel) {
  if (busy || !boot || channel === boot.channel) return;
  await call('set_channel', {channel});
  latest = null;
  latestErr = '';
  checked = false;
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
  const offer = latest && build < latest.build ?
      ' We can update it to build ' + latest.build + ' (' + size(latest.size) +
          ') instead of downloading everything again.' :
      ' We can keep it up to date from here.';
  notice('folder', false, title, 'It is at ' + shortPath(path) + '.' + offer, [
    ['Update this copy', 'gold', () => adoptCopy(path)],
    ['Choose a folder', '', async () => {
      if (await pickFolder()) await home();
    }],
    ['Fresh install', 'quiet', async () => {
      await call('decline', {path});
      await home();
    }],
  ], path);
}

async function adoptCopy(path) {
  try {
    boot.install = await call('adopt', {path});
  } catch {
    return;  // the folder no longer holds the game: the notice stays
  }
  await home(true);
}

// A path inside a user's home folder, written from "~".
function shortPath(path) {
  return path.replace(/^(?:[A-Za-z]:\\Users\\[^\\/]+|\/(?:home|Users)\/[^/]+)/, '~');
}

function showRequired() {
  const buttons = [['Update to build ' + latest.build, 'gold', install]];
  if (news.length > 0) buttons.push(['Release notes', 'quiet', () => openArticle(news[0], showRequired)]);
  notice('down', false, 'This build is out of date.',
      'Build ' + latest.build + ' is needed to play. The download is ' + size(latest.size) + '.', buttons);
}

// ===== Install and play =========================================================================

async function install() {
  if (busy) return;
  setBusy(true);
  pct = 0;
  speed = {at: performance.now(), got: 0, rate: 0};
  art('install');
  heroAndCards();
  show('home');
  const verb = INSTALL_VERBS[!boot.install.present ? 'Install' : latest && latest.switch ? 'Switch' : 'Update'];
  $('play').textContent = verb.button;
  $('play').disabled = true;
  $('playnote').replaceChildren(el('span', '', latest ? verb.note + latest.build : 'Getting the game'));
  paintChan();
  $('barfill').style.width = '0%';
  $('progleft').textContent = '';
  $('progright').textContent = '';
  $('progress').classList.remove('hide');
  let failure = null;
  try {
    boot.install = await call('install_game');
  } catch (error) {
    failure = {text: error};
  }
  setBusy(false);
  if (failure) showInstallError(failure.text);
  else await home();
}

function progress(p) {
  if (p === null || typeof p !== 'object') return;
  if (p.phase === 'download') {
    download(count(p.got), count(p.total));
  } else if (p.phase === 'unpack') {
    $('barfill').style.width = '100%';
    $('progleft').textContent = 'Unpacking';
    $('progright').textContent = '';
  } else {
    $('progleft').textContent = 'Checking the files';
  }
}

function download(got, total) {
  pct = Math.floor(got * 100 / Math.max(1, total));
  $('barfill').style.width = pct + '%';
  const now = performance.now();
  if (now - speed.at > 1000) {
    const rate = (got - speed.got) / ((now - speed.at) / 1000);
    speed = {at: now, got, rate: speed.rate === 0 ? rate : speed.rate * 0.7 + rate * 0.3};
  }
  $('progleft').textContent = size(got) + ' of ' + size(total);
  if (speed.rate > 0) {
    const minutes = Math.max(1, Math.floor((total - got) / speed.rate / 60 + 0.5));
    $('progright').textContent = size(speed.rate) + '/s · about ' + minutes + ' min left';
  }
}

function showInstallError(err) {
  const failure = err === undefined || err === null ? '' : String(err);
  const row = INSTALL_FAILURES.find((r) => r.starts.some((start) => failure.startsWith(start)));
  let title = row && row.title ? row.title :
      pct > 0 && pct < 100 ? 'The update stopped at ' + pct + '%.' : 'The download didn\'t finish.';
  let body = row ? row.text : INSTALL_FAILED_OTHERWISE;
  const manifest = failure === 'manifest' && pct === 0;
  if (manifest) {
    title = 'We couldn\'t check for updates.';
    body = 'The update info we got didn\'t match what we signed, so we ignored it. Your files are fine. ' +
        'Try again in a bit.';
  }
  const retry = ['Try again', 'gold', manifest ? start : install];
  const buttons = manifest && boot.channel === 'experimental' ?
      [retry, ['Use Latest', '', () => pickChannel('latest')], ['Copy the log', '', copyLog]] :
      [retry, ['Copy the log', '', copyLog], ['Settings', 'quiet', openSettings]];
  notice('warn', true, title, body, buttons);
}

async function playNow() {
  if (busy) return;
  const button = $('play');
  if (!checked) {
    button.disabled = true;
    await checking;
    if (busy) return;
  }
  if (!boot.install.present || (latest && latest.update)) {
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
    }, PLAYING_MS);
  } else {
    await after(answer);
  }
}

async function playFailed(word) {
  if (word === 'notinstalled') {
    await home();
  } else if (word === 'start') {
    notice('warn', true, 'The game didn\'t start.',
        'Check files in Settings, then try again. If it keeps happening send us the log.',
        [['Try again', 'gold', start], ['Copy the log', '', copyLog], ['Settings', 'quiet', openSettings]]);
  } else {
    showApiError(word);
  }
}

// ===== Settings =================================================================================

function openSettings() {
  const installed = boot.install;
  $('setdir').textContent = installed.dir;
  $('settoggle').classList.toggle('on', boot.closeOnLaunch === true);
  $('setfiles').textContent = !installed.present ? 'Not installed' :
      'Build ' + installed.build + (installed.size ? ' · ' + size(installed.size) : '');
  $('setcheck').textContent = 'Check files';
  $('setcheck').disabled = !installed.present;
  $('setacct').textContent = 'Signed in as ' + boot.name;
  $('setemail').textContent = boot.email || 'Not added yet';
  $('setemailbtn').textContent = boot.email ? 'Change' : 'Add';
  art('home');
  show('settings');
}

async function closeSettings() {
  $('gear').classList.remove('on');
  if (status && (status.state === 'open' || status.state === 'offline')) await home(false, false, true);
  else await start();
}

async function pickFolder() {
  const path = await call('pick_folder');
  if (typeof path !== 'string') return false;
  try {
    boot.install = await call('set_folder', {path});
  } catch {
    return false;
  }
  return true;
}

async function changeFolder() {
  if (await pickFolder()) openSettings();
}

function flipClose() {
  boot.closeOnLaunch = !boot.closeOnLaunch;
  $('settoggle').classList.toggle('on', boot.closeOnLaunch);
  call('set_close', {on: boot.closeOnLaunch});
}

async function checkFiles() {
  const button = $('setcheck');
  if (button.textContent === 'Repair') {
    install();
    return;
  }
  button.disabled = true;
  button.textContent = 'Checking';
  const result = await call('check_files');
  button.disabled = false;
  const bad = count(result.bad);
  if (!result.known) {
    $('setfiles').textContent = 'This copy wasn\'t installed by the launcher, so there\'s nothing to compare. ' +
        'Repair downloads it again.';
  } else if (bad === 0) {
    $('setfiles').textContent = 'All files are fine.';
  } else {
    $('setfiles').textContent = bad + (bad === 1 ? ' file is' : ' files are') + ' changed or missing.';
  }
  button.textContent = result.known && bad === 0 ? 'Check files' : 'Repair';
}

// ===== Article reader ===========================================================================

function openArticle(item, back) {
  $('acap').textContent = day(item.date);
  $('atitle').textContent = text(item.title);
  $('abody').replaceChildren(el('p', '', text(item.summary)));
  $('abody').scrollTop = 0;
  articleBack = back;
  const opening = {};
  articleOpen = opening;
  show('article');
  call('article', {url: text(item.url)}).then((answer) => {
    if (articleOpen === opening) fillArticle(item, answer);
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
  articleOpen = null;
  if (articleBack) articleBack();
  else home();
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
    if (news.length > 0) openArticle(news[0], () => home());
  });
  on('aclose', 'click', closeArticle);
  on('signform', 'submit', signIn);
  on('emailform', 'submit', setEmail);
  on('emailskip', 'click', () => emailSkip());
  on('chan', 'click', clickChannel);
  document.addEventListener('keydown', onEscape);
}

document.addEventListener('DOMContentLoaded', () => {
  wire();
  $('gear').append(svg('gear'));
  host.listen('progress', progress);
  art('home');
  first();
});
