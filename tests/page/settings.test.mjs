// The Settings panel: its rows, the close-on-launch toggle, choosing the folder, checking the files
// and what leaving it does.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, argsOf, background, channelLatest, commands, fail, forget, held, installed, ok, openPage, panel, release,
  screen, script, settle, signedIn, text, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

const atHome = (boot, more = {}) => script({boot: ok(boot), refresh: ok({state: 'open', name: boot.name}), ...more});
const rows = (page) => page.evaluate(() => ({
  dir: setdir.textContent, files: setfiles.textContent, check: setcheck.textContent, checkEnabled: !setcheck.disabled,
  email: setemail.textContent, emailButton: setemailbtn.textContent, account: setacct.textContent,
  toggle: settoggle.classList.contains('on'),
}));

async function openSettings(page) {
  await page.click('#gear');
  await settle(page);
  assert.equal(await screen(page), 'settings');
}

describe('Settings rows', () => {
  test('the rows show the folder, the game, the address and the whole account name', async () => {
    const cases = [
      {boot: withGame(11, {email: 'ash@emberwake.test', closeOnLaunch: false}),
        want: {dir: '/games/Emberwake', files: 'Build 11 · 2.5 GB', check: 'Check files', checkEnabled: true,
          email: 'ash@emberwake.test', emailButton: 'Change', account: 'Signed in as Ash#1234', toggle: false}},
      {boot: signedIn('Rowan', {install: installed(4, {size: 0, dir: 'C:\\Games\\Emberwake'})}),
        want: {dir: 'C:\\Games\\Emberwake', files: 'Build 4', check: 'Check files', checkEnabled: true,
          email: 'Not added yet', emailButton: 'Add', account: 'Signed in as Rowan', toggle: true}},
      {boot: signedIn('Rowan'),
        want: {dir: '/games/Emberwake', files: 'Not installed', check: 'Check files', checkEnabled: false,
          email: 'Not added yet', emailButton: 'Add', account: 'Signed in as Rowan', toggle: true}},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(c.boot));
      await openSettings(page);
      assert.deepEqual(await rows(page), c.want, c.boot.name);
      assert.equal(await text(page, '#whoname'), c.boot.name.split('#')[0]);
      assert.match(await background(page), /v4\.webp/);
      assert.equal(await page.getAttribute('#gear', 'class'), 'glass chip icon on');
      assert.equal(await page.isVisible('#dim'), true);
      await page.close();
    }
  });

  test('the toggle flips at once and stores each new value', async () => {
    const page = await openPage(atHome(withGame(11), {set_close: 'hold'}));
    await openSettings(page);
    await page.click('#settoggle');
    assert.equal((await rows(page)).toggle, false, 'before the host has answered');
    await page.click('#settoggle');
    await page.click('#settoggle');
    assert.deepEqual(await argsOf(page, 'set_close'), [{on: false}, {on: true}, {on: false}]);
    // The host stored the last value; the home flow reads it back.
    await answer(page, 'boot', ok(withGame(11, {closeOnLaunch: false})));
    await page.click('#setclose');
    await settle(page);
    await openSettings(page);
    assert.equal((await rows(page)).toggle, false);
    await page.close();
  });

  test('a chosen folder is set and shown; a cancelled or refused one changes nothing', async () => {
    const page = await openPage(atHome(withGame(11), {pick_folder: [ok(null), ok('games'), ok('/mnt/new')],
      set_folder: [fail('folder'), ok(installed(0, {dir: '/mnt/new/Emberwake', present: false, size: 0}))]}));
    await openSettings(page);
    const before = await rows(page);
    await page.click('#setchange');
    await settle(page);
    await page.click('#setchange');
    await settle(page);
    assert.deepEqual(await rows(page), before);
    assert.deepEqual(await argsOf(page, 'set_folder'), [{path: 'games'}]);
    await page.click('#setchange');
    await settle(page);
    assert.deepEqual(await argsOf(page, 'set_folder'), [{path: 'games'}, {path: '/mnt/new'}]);
    const after = await rows(page);
    assert.deepEqual([after.dir, after.files, after.checkEnabled], ['/mnt/new/Emberwake', 'Not installed', false]);
    assert.equal(await screen(page), 'settings');
    await page.close();
  });
});

describe('checking the files', () => {
  test('the answer sets the line and whether the button repairs', async () => {
    const cases = [
      {result: {known: false, bad: 0}, line: 'This copy wasn\'t installed by the launcher, so there\'s nothing to ' +
        'compare. Repair downloads it again.', button: 'Repair'},
      {result: {known: true, bad: 0}, line: 'All files are fine.', button: 'Check files'},
      {result: {known: true, bad: 1}, line: '1 file is changed or missing.', button: 'Repair'},
      {result: {known: true, bad: 3}, line: '3 files are changed or missing.', button: 'Repair'},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(withGame(11), {check_files: 'hold'}));
      await openSettings(page);
      await page.click('#setcheck');
      assert.deepEqual([await text(page, '#setcheck'), await page.isDisabled('#setcheck')], ['Checking', true]);
      await release(page, 'check_files', ok(c.result));
      const shown = await rows(page);
      assert.deepEqual([shown.files, shown.check, shown.checkEnabled], [c.line, c.button, true], JSON.stringify(c));
      await page.close();
    }
  });

  test('painting the panel again turns Repair back into a check', async () => {
    const page = await openPage(atHome(withGame(11), {check_files: ok({known: true, bad: 2})}));
    await openSettings(page);
    await page.click('#setcheck');
    await settle(page);
    assert.equal(await text(page, '#setcheck'), 'Repair');
    await page.click('#gear');
    await settle(page);
    await openSettings(page);
    assert.deepEqual([await text(page, '#setcheck'), await text(page, '#setfiles')], ['Check files', 'Build 11 · 2.5 GB']);
    await forget(page);
    await page.click('#setcheck');
    await settle(page);
    assert.deepEqual(await commands(page), ['check_files'], 'a check, not a repair');
    await page.close();
  });

  test('the game files line keeps to one line and carries its whole text as a tooltip', async () => {
    const unknown = 'This copy wasn\'t installed by the launcher, so there\'s nothing to compare. ' +
        'Repair downloads it again.';
    const page = await openPage(atHome(withGame(11), {check_files: ok({known: false, bad: 0})}));
    await openSettings(page);
    const line = () => page.$eval('#setfiles', (node) => ({text: node.textContent, tip: node.title,
      height: node.getBoundingClientRect().height, cut: node.scrollWidth > node.clientWidth}));
    const painted = await line();
    assert.deepEqual([painted.text, painted.tip, painted.cut], ['Build 11 · 2.5 GB', 'Build 11 · 2.5 GB', false]);
    await page.click('#setcheck');
    await settle(page);
    const checked = await line();
    assert.deepEqual([checked.text, checked.tip, checked.cut], [unknown, unknown, true]);
    assert.equal(checked.height, painted.height, 'one line');
    await page.click('#gear');
    await settle(page);
    await openSettings(page);
    assert.equal((await line()).tip, 'Build 11 · 2.5 GB', 'painting the panel again takes the tooltip along');
    await page.close();
  });
});

describe('leaving Settings', () => {
  test('while signed in, the home screen keeps the last answer until the new check lands', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(12, {update: true}))}));
    await openSettings(page);
    await answer(page, 'latest', 'hold');
    await forget(page);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await screen(page), 'home');
    assert.equal(await page.getAttribute('#gear', 'class'), 'glass chip icon');
    assert.deepEqual(await commands(page), ['boot', 'latest']);
    assert.equal((await panel(page)).note, 'Build 12 available · 1.5 GB', 'the previous answer stays');
    await release(page, 'latest', ok(channelLatest(11, {installed: 11})));
    assert.equal((await panel(page)).note, 'Build 11 · up to date');
    await page.close();
  });

  test('the close button, the gear and Escape all leave; without an open account it starts over', async () => {
    const cases = [
      {state: {state: 'open', name: 'Ash'}, asks: ['boot', 'latest']},
      {state: {state: 'offline', name: 'Ash'}, asks: ['boot', 'latest']},
      {state: {state: 'suspended', name: 'Ash'}, asks: ['boot', 'refresh', 'boot', 'boot', 'latest']},
    ];
    for (const c of cases) {
      const page = await openPage(script({boot: ok(withGame(11)), refresh: ok(c.state),
        latest: ok(channelLatest(11, {installed: 11}))}));
      for (const leave of [() => page.click('#setclose'), () => page.click('#gear'),
        () => page.keyboard.press('Escape')]) {
        await openSettings(page);
        await forget(page);
        await leave();
        await settle(page);
        assert.equal(await screen(page), 'home', c.state.state);
        assert.deepEqual(await commands(page), c.asks, c.state.state);
      }
      await page.close();
    }
  });

  test('Escape does nothing on other screens', async () => {
    const page = await openPage(script());
    await forget(page);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await screen(page), 'signin');
    assert.deepEqual(await commands(page), []);
    await page.close();
  });
});

describe('Settings from a notice', () => {
  test('the install-failure notice opens Settings, and leaving it goes home', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(12, {update: true})),
      install_game: fail('folder not empty')}));
    await page.click('#play');
    await settle(page);
    assert.equal(await screen(page), 'notice');
    await page.click('#nbuttons button:text-is("Settings")');
    await settle(page);
    assert.equal(await screen(page), 'settings');
    assert.equal(await page.getAttribute('#gear', 'class'), 'glass chip icon on');
    assert.deepEqual(await held(page), []);
    await page.click('#setclose');
    await settle(page);
    assert.equal(await screen(page), 'home');
    await page.close();
  });
});
