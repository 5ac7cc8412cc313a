// What a screen reader is told on each screen: the roles, names, descriptions and states of the
// controls and panels, and where each failure's text is spoken from.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  CLOCK_START, UPDATE_DUE, clickNotice, fail, heard, homeHost, installed, newsItem, ok, openPage,
  progress, release, script, settle, signedIn, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

const click = async (page, selector) => {
  await page.click(selector);
  await settle(page);
};
const signIn = async (page) => {
  await page.fill('#sname', 'Ash');
  await page.fill('#spass', 'secret');
  await click(page, '#signform [type=submit]');
};
const addEmail = async (page) => {
  await page.fill('#aemail', 'ash');
  await page.fill('#apass', 'secret');
  await click(page, '#emailgo');
};
const failedInstall = (word) => async (page) => {
  await click(page, '#play');
  await progress(page, {phase: 'download', got: 42, total: 100});
  await release(page, 'install_game', fail(word));
};

// Each case: a host and what the player does, then, per element, what a reader hears of it (only
// the keys given are compared).
const cases = [
  {name: 'the window buttons', host: script(),
    heard: {'#wmin': {role: 'button', name: 'Minimise'}, '#wclose': {role: 'button', name: 'Close'}}},
  {name: 'the sign-in card', host: script(),
    heard: {'#signform': {role: 'form', name: 'Sign in'}, '#signerr': {role: 'alert', live: 'assertive', text: ''}}},
  {name: 'a failed sign-in', host: script({sign_in: fail('wrong')}), act: signIn,
    heard: {'#signerr': {role: 'alert', live: 'assertive', text: 'That email or name and password don\'t match.'}}},
  {name: 'the sign-in card while the servers are out of reach', host: script({refresh: ok({state: 'signin',
    offline: true})}),
  heard: {'#signerr': {role: 'alert', live: 'assertive',
    text: 'We can\'t reach the Emberwake servers. Check your connection.'}}},
  {name: 'the e-mail prompt', host: homeHost(signedIn('Rowan', {askEmail: true})),
    heard: {'#emailform': {role: 'form', name: 'Add your email to sign in with it'},
      '#emailerr': {role: 'alert', live: 'assertive', text: ''}}},
  {name: 'a refused e-mail address', host: homeHost(signedIn('Rowan', {askEmail: true}), {set_email: fail('email')}),
    act: addEmail,
    heard: {'#emailerr': {role: 'alert', live: 'assertive', text: 'That doesn\'t look like an email address.'}}},
  {name: 'the channel switch', host: homeHost(withGame(11, {channel: 'experimental'})),
    heard: {'#chan': {role: 'group', name: 'Release channel'},
      '#chanlatest': {role: 'button', name: 'Latest', pressed: 'false', disabled: undefined},
      '#chanexp': {role: 'button', name: 'Experimental', pressed: 'true', disabled: undefined}}},
  {name: 'the channel switch locked by an install', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}),
    act: (page) => click(page, '#play'),
    heard: {'#chanlatest': {pressed: 'true', disabled: true, focusable: true},
      '#chanexp': {pressed: 'false', disabled: true, focusable: true}}},
  {name: 'the progress bar as an install starts', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}),
    act: (page) => click(page, '#play'),
    heard: {'#bar': {role: 'progressbar', name: 'Updating to build 12', value: 0, valuemin: 0, valuemax: 100}}},
  {name: 'the progress bar unpacking', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}),
    act: async (page) => {
      await click(page, '#play');
      await progress(page, {phase: 'unpack', got: 1, total: 9});
    },
    heard: {'#bar': {role: 'progressbar', value: 100, valuetext: 'Unpacking'}}},
  {name: 'the progress bar checking the files', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}),
    act: async (page) => {
      await click(page, '#play');
      await progress(page, {phase: 'unpack', got: 1, total: 9});
      await progress(page, {phase: 'check', got: 0, total: 1});
    },
    heard: {'#bar': {role: 'progressbar', value: 100, valuetext: 'Checking the files'}}},
  {name: 'Settings', host: homeHost(withGame(11, {closeOnLaunch: true})), act: (page) => click(page, '#gear'),
    heard: {'#settings': {role: 'dialog', name: 'Settings'},
      '#settoggle': {role: 'switch', name: 'Close the launcher when the game starts',
        description: 'You can reopen it any time.', checked: 'true'},
      '#setfiles': {role: 'status', live: 'polite'}}},
  {name: 'the switch turned off', host: homeHost(withGame(11, {closeOnLaunch: true})), act: async (page) => {
    await click(page, '#gear');
    await click(page, '#settoggle');
  }, heard: {'#settoggle': {role: 'switch', checked: 'false'}}},
  {name: 'a file check that found changes', host: homeHost(withGame(11), {check_files: ok({known: true, bad: 1})}),
    act: async (page) => {
      await click(page, '#gear');
      await click(page, '#setcheck');
    },
    heard: {'#setfiles': {role: 'status', live: 'polite', text: '1 file is changed or missing.'}}},
  {name: 'the reader', host: homeHost(withGame(11), {news: ok([newsItem(1)]), article: 'never'}),
    act: (page) => click(page, '#heroread'),
    heard: {'#article': {role: 'dialog', name: 'Title 1'},
      '#abody': {role: 'document', name: 'Title 1', focusable: true, focused: true}}},
  {name: 'a failed account answer', host: script({refresh: fail('offline')}),
    heard: {'#notice': {role: 'alertdialog', name: 'We can\'t reach the Emberwake servers.',
      description: 'We can\'t reach the Emberwake servers. Check your connection.'}}},
  {name: 'a failed install', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}),
    act: failedInstall('net: reset'),
    heard: {'#notice': {role: 'alertdialog', name: 'The update stopped at 42%.',
      description: 'We couldn\'t reach the download server. Your files are fine. Check your connection and try again.'}}},
  {name: 'a failed install tried again', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: fail('folder in use')}),
    act: async (page) => {
      await click(page, '#play');
      await clickNotice(page, 'Try again');
    },
    heard: {'#notice': {role: 'alertdialog', name: 'Another launcher is using that folder.',
      description: 'Let it finish, then try again. Your files are fine. Still the same after 2 tries.'}}},
  {name: 'a found copy', host: homeHost(signedIn('Ash#1234'),
    {found: ok([{path: '/home/ash/Downloads/Emberwake', build: 11, place: 'downloads'}])}),
  heard: {'#notice': {role: 'alertdialog', name: 'Found Emberwake build 11 in Downloads.',
    description: 'It is at ~/Downloads/Emberwake. We can keep it up to date from here.'}}},
];

const pick = (said, keys) => Object.fromEntries(keys.map((key) => [key, said[key]]));

describe('what a screen reader hears', () => {
  test('the roles, names, descriptions and states of each screen', async () => {
    for (const c of cases) {
      const page = await openPage(c.host);
      if (c.act) await c.act(page);
      for (const [selector, expected] of Object.entries(c.heard)) {
        assert.deepEqual(pick(await heard(page, selector), Object.keys(expected)), expected, `${c.name}: ${selector}`);
      }
      assert.deepEqual(page.errors, [], c.name);
      await page.close();
    }
  });

  // A report comes with every megabyte; the drawn bar follows each, a reader at most every second,
  // and the end of the download at once.
  test('the progress bar tells a reader its value at most once a second', async () => {
    const page = await openPage(homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}), {clock: true});
    await click(page, '#play');
    const steps = [
      {after: 400, got: 10, fill: '10%', value: 0},
      {after: 700, got: 20, fill: '20%', value: 20},
      {after: 500, got: 30, fill: '30%', value: 20},
      {after: 400, got: 40, fill: '40%', value: 20},
      {after: 200, got: 50, fill: '50%', value: 50},
      {after: 10, got: 100, fill: '100%', value: 100},
    ];
    let at = CLOCK_START;
    for (const step of steps) {
      at += step.after;
      await page.clock.pauseAt(at);
      await progress(page, {phase: 'download', got: step.got * 1e6, total: 100e6});
      const said = await heard(page, '#bar');
      const fill = await page.$eval('#barfill', (node) => node.style.width);
      assert.deepEqual({fill, value: said.value}, {fill: step.fill, value: step.value}, `at ${step.got} MB`);
      if (step.value === step.got) {
        assert.equal(said.valuetext, await page.$eval('.prog', (row) =>
          [...row.children].map((part) => part.textContent).filter(Boolean).join(' · ')), `at ${step.got} MB`);
      }
    }
    await release(page, 'install_game', ok(installed(12)));
    await page.close();
  });
});
