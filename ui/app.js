'use strict';

// The host's script interface; every call answers with a promise.
const host = window.emberwake;
const call = (name, args) => host.invoke(name, args === undefined ? {} : args);

const ART = {
  signin: 'art/v0.webp',
  home: 'art/v4.webp',
  install: 'art/v7.webp',
  notice: 'art/v0.webp',
};

// Fixed icon shapes in a 24 by 24 box; the only markup the page builds from strings.
const ICON = {
  gear: '<path d="M12.0 4.8 L13.9 2.7 L15.6 3.2 L16.0 6.0 L17.1 6.9 L19.9 6.7 L20.8 8.4 L19.1 10.6 ' +
      'L19.2 12.0 L21.3 13.9 L20.8 15.6 L18.0 16.0 L17.1 17.1 L17.3 19.9 L15.6 20.8 L13.4 19.1 ' +
      'L12.0 19.2 L10.1 21.3 L8.4 20.8 L8.0 18.0 L6.9 17.1 L4.1 17.3 L3.2 15.6 L4.9 13.4 L4.8 12.0 ' +
      'L2.7 10.1 L3.2 8.4 L6.0 8.0 L6.9 6.9 L6.7 4.1 L8.4 3.2 L10.6 4.9 Z"/><circle cx="12" cy="12" r="3"/>',
};

const SECTIONS = ['home', 'signin', 'emailask', 'settings', 'notice', 'article'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const $ = (id) => document.getElementById(id);

// What the host last answered.
let boot = null;
let status = null;

function show(id) {
  for (const section of SECTIONS) $(section).classList.toggle('hide', section !== id);
  $('dim').classList.toggle('hide', id === 'home');
}

function art(which) {
  $('bg').style.backgroundImage = 'url("' + ART[which] + '")';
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

async function first() {
  boot = await call('boot');
  topBar();
}

document.addEventListener('DOMContentLoaded', () => {
  $('wmin').addEventListener('click', () => host.window.minimize());
  $('wclose').addEventListener('click', () => host.window.close());
  $('gear').append(svg('gear'));
  art('home');
  first();
});
