// The page in headless Chromium behind the real script bridge, with a scripted stand-in for the
// host. Requests to the page's origin are answered from ui/; every other request fails.
//
// A script maps each command name to its answer: ok(value) or fail(text); 'never' for an answer
// that never comes; 'hold' for one that the test gives later with `release`; or a list of these,
// used one per call, the last one for every further call.
import {after, before} from 'node:test';
import {createHash} from 'node:crypto';
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const UI = path.join(ROOT, 'ui');
const BRIDGE = path.join(ROOT, 'src', 'shell', 'bridge.js');
const SHELL = path.join(ROOT, 'src', 'shell');
// A secure origin, as the web view's page scheme is.
const ORIGIN = 'https://launcher.test';
const TYPES = {html: 'text/html', js: 'text/javascript', css: 'text/css', woff2: 'application/font-woff',
  webp: 'image/webp', txt: 'text/plain'};

export const CLOCK_START = 100000;
export const SECTIONS = ['home', 'signin', 'emailask', 'settings', 'notice', 'article'];

export const ok = (value) => ({ok: true, value});
export const fail = (value) => ({ok: false, value});

export const SIGNED_OUT = {name: '', email: '', askEmail: false, signedIn: false, channel: 'latest',
  installedChannel: 'latest', closeOnLaunch: true, platform: 'windows', version: '0.2.0',
  install: {dir: '/games/Emberwake', chosen: false, build: 0, present: false, size: 0}};
export const signedIn = (name, more = {}) => ({...SIGNED_OUT, name, signedIn: true, ...more});
export const installed = (build, more = {}) =>
  ({dir: '/games/Emberwake', chosen: true, build, present: true, size: 2.5e9, ...more});
export const withGame = (build, more = {}) => signedIn('Ash#1234', {install: installed(build), ...more});
export const channelLatest = (build, more = {}) => ({channel: 'latest', build, version: `0.${build}.0`, notes: '',
  size: 1.5e9, installed: 0, present: true, switch: false, update: false, required: false, ...more});
export const newsItem = (id, more = {}) => ({id, build: 0, title: `Title ${id}`, date: '2024-03-05',
  summary: `Summary ${id}`, url: `https://dl.emberwake.test/news/articles/${id}.json`, hero: null, heroUrl: '',
  ...more});

// The account answer of a signed-in player.
export const OPEN = {state: 'open', name: 'Ash#1234'};
// A host that routes the player of `boot` home with build 11 up to date; `more` changes answers.
export const homeHost = (boot, more = {}) =>
  script({boot: ok(boot), refresh: ok(OPEN), latest: ok(channelLatest(11, {installed: 11})), ...more});
// The update check's answer for build 11 when build 12 is out.
export const UPDATE_DUE = ok(channelLatest(12, {installed: 11, update: true}));

// A host whose every network-bound answer is quiet: signed out, no news, nothing found.
export function script(overrides = {}) {
  return {
    boot: ok(SIGNED_OUT), news_cached: ok([]), news: ok([]), refresh: ok({state: 'signin'}),
    latest: fail('offline'), found: ok([]), log_text: ok(''), logout: ok(null), email_later: ok(null),
    set_channel: ok(null), set_close: ok(null), decline: ok(null), pick_folder: ok(null),
    ...overrides,
  };
}

let context;
let userDataDir;
let policy;

// The launcher's own policy, read from its source: the texts that content_security_policy() joins,
// with the named constants of app_context.h in their places. Anything else there is an error here,
// not a policy silently out of step.
export async function launcherPolicy() {
  const header = await readFile(path.join(SHELL, 'app_context.h'), 'utf8');
  const source = await readFile(path.join(SHELL, 'app_context.cpp'), 'utf8');
  const constants = new Map([...header.matchAll(/constexpr std::string_view (k\w+) = "([^"\\]*)";/g)]
      .map(([, name, value]) => [name, value]));
  const body = /\bstd::string content_security_policy\(\) \{\s*return ([^]*?);\s*\}/.exec(source);
  if (!body) throw new Error('content_security_policy() not found in app_context.cpp');
  const parts = body[1].split(/\s*\+\s*(?=(?:[^"]*"[^"]*")*[^"]*$)/);
  return parts.map((part) => {
    const literals = part.match(/^(?:\s*"[^"\\]*")+$/);
    if (literals) return [...part.matchAll(/"([^"\\]*)"/g)].map((m) => m[1]).join('');
    const named = /^(?:std::string\()?(k\w+)\)?$/.exec(part.trim());
    if (named && constants.has(named[1])) return constants.get(named[1]);
    throw new Error(`cannot read the policy part ${part}`);
  }).join('');
}

// As the page scheme serves the document: the hash source of app.js added to script-src.
const withScriptHash = (base, hash) => base.split(';').map((directive) => directive.trim())
    .map((directive) => (directive.split(' ')[0] === 'script-src' ? `${directive} 'sha256-${hash}'` : directive))
    .join('; ');

// Starts one browser for the test file and closes it after the last test.
export function useBrowser() {
  before(async () => {
    const code = await readFile(path.join(UI, 'app.js'));
    const hash = createHash('sha256').update(code).digest('base64');
    policy = withScriptHash(await launcherPolicy(), hash);
    userDataDir = await mkdtemp(path.join(os.tmpdir(), 'ew-page-'));
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: {width: 1280, height: 760},
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    await context.route('**/*', (route) => route.abort());
    await context.route(`${ORIGIN}/**`, async (route) => {
      const url = new URL(route.request().url());
      const file = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
      const type = TYPES[path.extname(file).slice(1)];
      try {
        const body = await readFile(path.join(UI, file));
        const headers = {'Content-Type': type};
        if (type === 'text/html') headers['Content-Security-Policy'] = policy;
        await route.fulfill({status: 200, headers, body});
      } catch {
        await route.fulfill({status: 404, body: ''});
      }
    });
  });
  after(async () => {
    await context?.close();
    await rm(userDataDir, {recursive: true, force: true});
  });
}

// Opens the page against a scripted host; operations of the shell answer null. With `clock`, the
// page's timers and monotonic clock are Playwright's, paused at CLOCK_START ms once the page is up.
// The clipboard is the page's own stand-in: what the page writes is kept in __host.clipboard,
// and `clipboardRefuses` makes every write fail.
export async function openPage(scripted, {viewport = {width: 1280, height: 760}, clock = false,
  clipboardRefuses = false} = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setViewportSize(viewport);
  if (clock) await page.clock.install({time: 0});
  await page.addInitScript(({scripted, clipboardRefuses}) => {
    const host = {calls: [], held: [], script: scripted, violations: [], clipboard: []};
    window.__host = host;
    document.addEventListener('securitypolicyviolation',
        (event) => host.violations.push(`${event.violatedDirective} ${event.blockedURI}`));
    // Like the web view's, it takes a write only while a click or key press is being dispatched.
    let userEvent = false;
    for (const type of ['click', 'keydown']) {
      window.addEventListener(type, () => { userEvent = true; }, true);
      window.addEventListener(type, () => { userEvent = false; });
    }
    Object.defineProperty(navigator, 'clipboard', {value: {write: async (items) => {
      const during = userEvent;
      const text = await (await items[0].getType('text/plain')).text();
      if (clipboardRefuses || !during) throw new DOMException('refused', 'NotAllowedError');
      host.clipboard.push(text);
    }}});
    // Like the real host's, answers arrive in a later task, never within the caller's own.
    const later = (value) => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(value);
      channel.port2.postMessage(0);
    });
    const next = (name) => {
      const answer = host.script[name];
      if (!Array.isArray(answer)) return answer;
      return answer.length > 1 ? answer.shift() : answer[0];
    };
    let nextListener = 1;
    const postMessage = (text) => {
      const message = JSON.parse(text);
      host.calls.push(message);
      if (message.call === 'shell:event.listen') return Promise.resolve(JSON.stringify({ok: true, value: nextListener++}));
      if (message.call.startsWith('shell:')) return Promise.resolve(JSON.stringify({ok: true, value: null}));
      const answer = next(message.call);
      if (answer === 'never') return new Promise(() => {});
      if (answer === 'hold') return new Promise((resolve) => host.held.push({call: message.call, resolve}));
      return later(JSON.stringify(answer ?? {ok: false, value: `unknown command ${message.call}`}));
    };
    window.webkit = {messageHandlers: {emberwake: {postMessage}}};
  }, {scripted, clipboardRefuses});
  await page.addInitScript({path: BRIDGE});
  await page.goto(`${ORIGIN}/index.html`);
  if (clock) await page.clock.pauseAt(CLOCK_START);
  await page.waitForFunction(() => window.__host.calls.some((call) => call.call === 'boot'));
  await settle(page);
  page.errors = errors;
  return page;
}

// Waits until the page has handled every answer, and the answers to the calls those led to: a
// chain of calls takes one task per answer.
export async function settle(page) {
  await page.evaluate(async () => {
    for (let i = 0; i < 60; i++) {
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });
}

// Gives the oldest held call of `name` its answer.
export async function release(page, name, answer) {
  const found = await page.evaluate(({name, answer}) => {
    const index = window.__host.held.findIndex((held) => held.call === name);
    if (index < 0) return false;
    const [held] = window.__host.held.splice(index, 1);
    held.resolve(JSON.stringify(answer));
    return true;
  }, {name, answer});
  if (!found) throw new Error(`no held call of ${name}`);
  await settle(page);
}

// Changes the host's answer to `name` from now on.
export async function answer(page, name, value) {
  await page.evaluate(({name, value}) => { window.__host.script[name] = value; }, {name, value});
}

export const calls = (page) => page.evaluate(() => window.__host.calls.map((call) => call.call));
export const commands = async (page) => (await calls(page)).filter((name) => !name.startsWith('shell:'));
export const argsOf = (page, name) =>
  page.evaluate((name) => window.__host.calls.filter((call) => call.call === name).map((call) => call.args), name);
export const forget = (page) => page.evaluate(() => { window.__host.calls.length = 0; });
export const held = (page) => page.evaluate(() => window.__host.held.map((held) => held.call));

export const hidden = (page, selector) =>
  page.$eval(selector, (node) => getComputedStyle(node).display === 'none');
export const text = (page, selector) => page.$eval(selector, (node) => node.textContent);

// The one section on screen, or null.
export const screen = async (page) => {
  const shown = [];
  for (const id of SECTIONS) if (!(await hidden(page, `#${id}`))) shown.push(id);
  if (shown.length > 1) throw new Error(`several sections shown: ${shown}`);
  return shown[0] ?? null;
};

export const background = (page) => page.$eval('#bg', (node) => node.style.backgroundImage);

// The notice on screen: its mark, title, text, tooltip and buttons with their classes.
export const noticeShown = (page) => page.evaluate(() => ({
  red: document.getElementById('nmark').classList.contains('r'),
  title: document.getElementById('ntitle').textContent,
  text: document.getElementById('ntext').textContent,
  tip: document.getElementById('ntext').title,
  buttons: [...document.querySelectorAll('#nbuttons button')].map((b) => `${b.textContent} [${b.className}]`),
}));

export async function clickNotice(page, label) {
  await page.click(`#nbuttons button:text-is("${label}")`);
  await settle(page);
}

// Sends one "progress" event to the page.
export async function progress(page, payload) {
  await page.evaluate((payload) => window.emberwake._event('progress', payload), payload);
  await settle(page);
}

// The play panel: note, button label, whether it is enabled, the installed line.
export const panel = (page) => page.evaluate(() => ({
  note: document.getElementById('playnote').textContent,
  dot: document.querySelector('#playnote .dot') !== null,
  button: document.getElementById('play').textContent,
  enabled: !document.getElementById('play').disabled,
  info: document.getElementById('chaninfo').textContent,
}));

// The page's focus ring: its gold outline.
export const RING = 'solid rgb(247, 199, 92)';

// The control with the focus, by id or class, with its outline; nothing when the focus is on no
// control of the page.
export const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  if (!node || node === document.body) return {name: 'nothing', outline: 'none'};
  const style = getComputedStyle(node);
  return {name: node.id || node.className, outline: `${style.outlineStyle} ${style.outlineColor}`};
});

// What a screen reader is told of the element: Chromium's own accessibility node for it, with its
// role, name, description, value and states by their names ("checked", "pressed", "live"...), and
// its text content.
export async function heard(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const {root} = await cdp.send('DOM.getDocument', {depth: 0});
    const {nodeId} = await cdp.send('DOM.querySelector', {nodeId: root.nodeId, selector});
    if (!nodeId) throw new Error(`no element ${selector}`);
    const [node] = (await cdp.send('Accessibility.getPartialAXTree', {nodeId, fetchRelatives: false})).nodes;
    const said = {role: node.role?.value, name: node.name?.value ?? '', description: node.description?.value ?? '',
      text: await page.$eval(selector, (element) => element.textContent)};
    if (node.value) said.value = node.value.value;
    for (const property of node.properties ?? []) said[property.name] = property.value.value;
    // The inspector reports a range's value text as it formats the number itself, never the
    // aria-valuetext that the platform's accessibility interface carries: that is read from the page.
    if ('valuetext' in said) {
      said.valuetext = await page.$eval(selector, (element) => element.getAttribute('aria-valuetext') ?? '');
    }
    return said;
  } finally {
    await cdp.detach();
  }
}
