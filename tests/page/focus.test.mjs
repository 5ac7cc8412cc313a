// Where the keyboard is after each action: on the control the player used, or on the next step,
// never on nothing.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  OPEN, RING, UPDATE_DUE, answer, argsOf, channelLatest, commands, fail, focused, forget, homeHost, installed,
  newsItem, noticeShown, ok, openPage, release, screen, script, settle, signedIn, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

async function press(page, ...keys) {
  for (const key of keys) {
    await page.keyboard.press(key);
    await settle(page);
  }
}

// Tabs until the control is focused, as a player would reach it.
async function tabTo(page, name) {
  for (let i = 0; i < 20; i++) {
    if ((await focused(page)).name === name) return;
    await press(page, 'Tab');
  }
  throw new Error(`Tab never reaches ${name}`);
}

async function tabToNotice(page, label) {
  for (let i = 0; i < 20; i++) {
    if (await page.evaluate((label) => document.activeElement.textContent === label &&
        document.activeElement.parentNode.id === 'nbuttons', label)) return;
    await press(page, 'Tab');
  }
  throw new Error(`Tab never reaches ${label}`);
}

const openSettings = async (page) => {
  await tabTo(page, 'gear');
  await press(page, 'Enter');
  assert.equal(await screen(page), 'settings');
};

const addEmailByKeys = async (page) => {
  await openSettings(page);
  await tabTo(page, 'setemailbtn');
  await press(page, 'Enter');
  await page.keyboard.type('not an address');
  await tabTo(page, 'emailgo');
  await press(page, 'Enter');
};

// The label of the focused control.
const focusedLabel = (page) => page.evaluate(() => document.activeElement.textContent);

describe('a control that is disabled while it works', () => {
  const cases = [
    {name: 'Check files keeps the focus; Enter then repairs',
      host: homeHost(withGame(11), {check_files: 'hold', install_game: 'hold'}),
      act: async (page) => {
        await openSettings(page);
        await tabTo(page, 'setcheck');
        await press(page, 'Enter');
        assert.equal(await page.isDisabled('#setcheck'), true);
        await release(page, 'check_files', ok({known: true, bad: 1}));
      },
      focus: {name: 'setcheck', outline: RING}, label: 'Repair', next: 'install_game'},
    {name: 'Play takes the focus back once Playing ends; Enter starts the game again',
      host: homeHost(withGame(11), {play: ok({state: 'started'})}), clock: true,
      act: async (page) => {
        await tabTo(page, 'play');
        await press(page, 'Enter');
        assert.equal(await page.isDisabled('#play'), true);
        await page.clock.runFor(8000);
        await settle(page);
      },
      focus: {name: 'play', outline: RING}, label: 'Play', next: 'play'},
    {name: 'Update ends with the focus on Play',
      host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold', play: 'hold'}),
      act: async (page) => {
        await tabTo(page, 'play');
        await press(page, 'Enter');
        assert.equal(await page.isDisabled('#play'), true);
        await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
        await release(page, 'install_game', ok(installed(12)));
      },
      focus: {name: 'play', outline: RING}, label: 'Play', next: 'play'},
    {name: 'Repair from Settings ends with the focus on Play',
      host: homeHost(withGame(11), {check_files: ok({known: true, bad: 2}), install_game: 'hold', play: 'hold'}),
      act: async (page) => {
        await openSettings(page);
        await tabTo(page, 'setcheck');
        await press(page, 'Enter', 'Enter');
        assert.equal(await screen(page), 'home');
        await release(page, 'install_game', ok(installed(11)));
      },
      focus: {name: 'play', outline: RING}, label: 'Play', next: 'play'},
    {name: 'Play of a game no longer there ends on Play of the home flow',
      host: homeHost(withGame(11), {play: [fail('notinstalled'), 'hold']}),
      act: async (page) => {
        await tabTo(page, 'play');
        await press(page, 'Enter');
      },
      focus: {name: 'play', outline: RING}, label: 'Play', next: 'play'},
    {name: 'Sign in reached with Tab hands the focus to the password after an error',
      host: script({sign_in: fail('wrong')}),
      act: async (page) => {
        await page.keyboard.type('Ash');
        await press(page, 'Tab');
        await page.keyboard.type('secret');
        await tabTo(page, 'btn gold tall full');
        await press(page, 'Enter');
      },
      focus: {name: 'spass', outline: RING}, label: '', next: 'sign_in'},
    {name: 'Add email reached with Tab keeps the focus after a wrong password',
      host: homeHost(withGame(11), {set_email: 'hold'}),
      act: async (page) => {
        await addEmailByKeys(page);
        assert.equal(await page.isDisabled('#emailgo'), true);
        await answer(page, 'set_email', fail('wrong'));
        await release(page, 'set_email', fail('wrong'));
        assert.equal(await page.textContent('#emailerr'), 'That email or name and password don\'t match.');
      },
      focus: {name: 'emailgo', outline: RING}, label: 'Add email', next: 'set_email'},
    {name: 'Add email hands the focus to the address that it refused',
      host: homeHost(withGame(11), {set_email: fail('email')}),
      act: async (page) => {
        await addEmailByKeys(page);
        assert.equal(await page.textContent('#emailerr'), 'That doesn\'t look like an email address.');
      },
      focus: {name: 'aemail', outline: RING}, label: '', next: 'set_email'},
  ];

  test('keeps the focus, or hands it to the next step, and Enter acts again', async () => {
    for (const c of cases) {
      const page = await openPage(c.host, {clock: c.clock});
      await c.act(page);
      const now = await focused(page);
      assert.deepEqual({name: now.name, outline: now.outline.replace(/^none .*/, 'none')},
          {...c.focus, outline: c.focus.outline.replace(/^none .*/, 'none')}, c.name);
      assert.equal(await focusedLabel(page), c.label, c.name);
      await forget(page);
      await press(page, 'Enter');
      assert.ok((await commands(page)).includes(c.next), `${c.name}: ${await commands(page)}`);
      await page.close();
    }
  });

  test('after a click the control takes the focus back without the ring', async () => {
    const page = await openPage(homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}));
    await page.click('#play');
    await settle(page);
    await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
    await release(page, 'install_game', ok(installed(12)));
    assert.deepEqual(await focused(page), {name: 'play', outline: 'none rgb(255, 230, 173)'});
    await page.close();
  });

  test('a player who moved on keeps the focus where it is', async () => {
    const page = await openPage(homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}));
    await tabTo(page, 'play');
    await press(page, 'Enter');
    await tabTo(page, 'chanexp');
    await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
    await release(page, 'install_game', ok(installed(12)));
    assert.equal((await focused(page)).name, 'chanexp');
    await page.close();
  });
});

describe('notices', () => {
  const found = {path: '/home/ash/Downloads/Emberwake', build: 11, place: 'downloads'};
  const byPlay = async (page) => {
    await tabTo(page, 'play');
    await press(page, 'Enter');
  };
  const cases = [
    {name: 'install failure', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: fail('net: reset')}),
      act: byPlay, first: 'Try again', next: ['install_game']},
    {name: 'folder in use', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: fail('folder in use')}),
      act: byPlay, first: 'Try again', next: ['install_game']},
    {name: 'write failure', host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: fail('write: denied')}),
      act: byPlay, first: 'Try again', next: ['install_game']},
    {name: 'game did not start', host: homeHost(withGame(11), {play: fail('start')}),
      act: byPlay, first: 'Try again', next: ['boot', 'refresh']},
    {name: 'build out of date', host: homeHost(withGame(11), {latest: ok(channelLatest(12, {update: true, required: true})),
      install_game: 'hold'}), first: 'Update to build 12', next: ['install_game']},
    {name: 'found copy', host: homeHost(signedIn('Ash#1234'), {found: ok([found]), adopt: 'hold'}),
      first: 'Update this copy', next: ['adopt']},
    {name: 'failed update check', host: homeHost(withGame(11), {latest: fail('manifest')}),
      first: 'Try again', next: ['boot', 'refresh']},
    {name: 'failed account answer', host: script({refresh: fail('offline')}),
      first: 'Try again', next: ['boot', 'refresh']},
    {name: 'failed account answer after leaving Settings by Close',
      host: homeHost(withGame(11), {refresh: [ok({state: 'suspended', name: 'Ash'}), fail('offline')]}),
      act: async (page) => {
        await openSettings(page);
        await tabTo(page, 'setclose');
        await press(page, 'Enter');
      }, first: 'Try again', next: ['boot', 'refresh']},
  ];

  test('a notice takes the focus on its first button, and Enter runs it', async () => {
    for (const c of cases) {
      const page = await openPage(c.host);
      if (c.act) await c.act(page);
      assert.equal(await screen(page), 'notice', c.name);
      assert.deepEqual(await focused(page), {name: 'btn gold', outline: RING}, c.name);
      assert.equal(await focusedLabel(page), c.first, c.name);
      await forget(page);
      await press(page, 'Enter');
      assert.deepEqual((await commands(page)).slice(0, c.next.length), c.next, c.name);
      await page.close();
    }
  });
});

describe('the focus goes back to the control that opened the screen', () => {
  const fromNotice = async (page) => {
    await tabTo(page, 'play');
    await press(page, 'Enter');
    await tabToNotice(page, 'Settings');
    await press(page, 'Enter');
  };
  // Opens Settings, then presses the key on its control.
  const inSettings = (name, key) => async (page) => {
    await openSettings(page);
    await tabTo(page, name);
    await press(page, key);
  };
  const cases = [
    {name: 'the e-mail prompt left by Save', act: async (page) => {
      await inSettings('setemailbtn', 'Enter')(page);
      await page.keyboard.type('ash@emberwake.test');
      await press(page, 'Tab');
      await page.keyboard.type('secret');
      await press(page, 'Enter');
    }, screen: 'settings', focus: 'setemailbtn'},
    {name: 'the e-mail prompt left by Cancel', act: async (page) => {
      await inSettings('setemailbtn', 'Enter')(page);
      await tabTo(page, 'emailskip');
      await press(page, 'Enter');
    }, screen: 'settings', focus: 'setemailbtn'},
    {name: 'Settings opened from a notice', act: fromNotice, screen: 'settings', focus: 'gear'},
    {name: 'Settings opened from a notice, left by the gear', act: async (page) => {
      await fromNotice(page);
      await press(page, 'Enter');
    }, screen: 'home', focus: 'gear'},
    {name: 'Settings left by Close', act: inSettings('setclose', 'Enter'), screen: 'home', focus: 'gear'},
    {name: 'Settings left by Escape', act: inSettings('setcheck', 'Escape'), screen: 'home', focus: 'gear'},
  ];

  test('after the e-mail prompt from Settings and after Settings', async () => {
    for (const c of cases) {
      const page = await openPage(homeHost(withGame(11), {latest: UPDATE_DUE, install_game: fail('folder not empty'),
        set_email: ok(null)}));
      await c.act(page);
      assert.equal(await screen(page), c.screen, c.name);
      assert.deepEqual(await focused(page), {name: c.focus, outline: RING}, c.name);
      await page.close();
    }
  });
});

describe('the home screen\'s big button takes the focus that is on nothing', () => {
  const news = {news_cached: ok([newsItem(1)]), news: ok([newsItem(1)]), article: 'never'};
  // An install that ends while another screen is open.
  const endsBehind = (open) => async (page) => {
    await tabTo(page, 'play');
    await press(page, 'Enter');
    await open(page);
    await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
    await release(page, 'install_game', ok(installed(12)));
  };
  const cases = [
    {name: 'at start', host: homeHost(withGame(11)), label: 'Play'},
    {name: 'at start without the game, once the update check lets it install',
      host: homeHost(signedIn('Ash#1234'), {latest: 'hold'}),
      act: (page) => release(page, 'latest', ok(channelLatest(12))), label: 'Install'},
    {name: 'after signing in from the keyboard',
      host: homeHost(withGame(11), {refresh: ok({state: 'signin'}), sign_in: ok(OPEN)}),
      act: async (page) => {
        await answer(page, 'boot', ok(withGame(11)));
        await page.keyboard.type('Ash');
        await press(page, 'Tab');
        await page.keyboard.type('secret');
        await press(page, 'Enter');
      }, label: 'Play'},
    {name: 'after Later on the e-mail prompt', host: homeHost(signedIn('Rowan', {askEmail: true,
      install: installed(11)})),
    act: async (page) => {
      await answer(page, 'boot', ok(signedIn('Rowan', {install: installed(11)})));
      await tabTo(page, 'emailskip');
      await press(page, 'Enter');
    }, label: 'Play'},
    {name: 'after an install that ended behind Settings',
      host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold'}), act: endsBehind(async (page) => {
        await openSettings(page);
        await tabTo(page, 'setchange');
      }),
      label: 'Play'},
    {name: 'after an install that ended behind the reader',
      host: homeHost(withGame(11), {latest: UPDATE_DUE, install_game: 'hold', ...news}),
      act: endsBehind(async (page) => {
        await tabTo(page, 'heroread');
        await press(page, 'Enter');
        assert.equal(await screen(page), 'article');
      }), label: 'Play'},
  ];

  test('at start, after signing in, after Later and after an install that ended behind a panel', async () => {
    for (const c of cases) {
      const page = await openPage(c.host);
      if (c.act) await c.act(page);
      assert.equal(await screen(page), 'home', c.name);
      assert.deepEqual(await focused(page), {name: 'play', outline: RING}, c.name);
      assert.equal(await focusedLabel(page), c.label, c.name);
      await page.close();
    }
  });
});

describe('Try again', () => {
  test('a failure that comes back at once counts the tries; another failure or an install starts over', async () => {
    const busy = 'Let it finish, then try again. Your files are fine.';
    const page = await openPage(homeHost(withGame(11), {latest: UPDATE_DUE, install_game: fail('folder in use')}));
    await page.click('#play');
    await settle(page);
    const steps = [
      {answer: fail('folder in use'), text: `${busy} Still the same after 2 tries.`},
      {answer: fail('folder in use'), text: `${busy} Still the same after 3 tries.`},
      {answer: fail('folder not empty'), text: 'Pick an empty folder for the game in Settings.'},
      {answer: fail('folder in use'), text: busy},
      {answer: fail('folder in use'), text: `${busy} Still the same after 2 tries.`},
    ];
    assert.equal((await noticeShown(page)).text, busy);
    for (const step of steps) {
      await answer(page, 'install_game', step.answer);
      await press(page, 'Enter');
      assert.equal((await noticeShown(page)).text, step.text);
    }
    await answer(page, 'install_game', ok(installed(12)));
    await press(page, 'Enter');
    assert.equal(await screen(page), 'home');
    await answer(page, 'install_game', fail('folder in use'));
    await page.evaluate(() => install());
    await settle(page);
    assert.equal((await noticeShown(page)).text, busy, 'an install in between starts the count over');
    assert.equal((await argsOf(page, 'install_game')).length, 8);
    await page.close();
  });
});
