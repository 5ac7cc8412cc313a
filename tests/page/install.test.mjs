// Installing with its progress display, the install-failure notice and starting the game.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, argsOf, background, channelLatest, clickNotice, commands, fail, forget, held, installed, newsItem,
  noticeShown, ok, openPage, panel, progress, release, screen, script, settle, signedIn, text, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

const open = {state: 'open', name: 'Ash'};
const SIGNED_OUT_BOOT = {...signedIn(''), signedIn: false};
const atHome = (boot, more = {}) => script({boot: ok(boot), refresh: ok(open), ...more});
const bar = (page) => page.evaluate(() => [barfill.style.width, progleft.textContent, progright.textContent]);

describe('install flow', () => {
  test('the panel says what is installed and locks the switch until the answer', async () => {
    const cases = [
      {name: 'fresh', boot: signedIn('Ash'), latest: ok(channelLatest(12, {present: false})),
        button: 'Installing', note: 'Installing build 12'},
      {name: 'switch', boot: withGame(11, {channel: 'experimental'}),
        latest: ok(channelLatest(13, {switch: true, update: true})), button: 'Switching', note: 'Switching to build 13'},
      {name: 'update', boot: withGame(11), latest: ok(channelLatest(12, {update: true})),
        button: 'Updating', note: 'Updating to build 12'},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(c.boot, {latest: c.latest, install_game: 'hold'}));
      await page.click('#play');
      await settle(page);
      assert.deepEqual(await held(page), ['install_game'], c.name);
      assert.deepEqual(await argsOf(page, 'install_game'), [{}]);
      assert.equal(await screen(page), 'home');
      assert.match(await background(page), /v7\.webp/);
      const shown = await panel(page);
      assert.deepEqual([shown.button, shown.enabled, shown.note], [c.button, false, c.note], c.name);
      assert.equal(await page.isVisible('#progress'), true);
      assert.deepEqual(await bar(page), ['0%', '', '']);
      assert.equal(await page.getAttribute('#chan', 'class'), 'chan lock');

      await answer(page, 'boot', ok(withGame(13)));
      await answer(page, 'latest', ok(channelLatest(13, {installed: 13})));
      await forget(page);
      await release(page, 'install_game', ok(installed(13)));
      assert.deepEqual(await commands(page), ['boot', 'latest'], 'the home flow follows');
      assert.equal(await page.getAttribute('#chan', 'class'), 'chan');
      assert.deepEqual(await panel(page), {note: 'Build 13 · up to date', dot: true, button: 'Play', enabled: true,
        info: 'Installed: build 13 · Latest'});
      assert.match(await background(page), /v4\.webp/);
      await page.close();
    }
  });

  test('a repair without an update check answer gets the game', async () => {
    const page = await openPage(atHome(withGame(11), {latest: fail('offline'), check_files: ok({known: false, bad: 0}),
      install_game: 'hold'}));
    await page.click('#gear');
    await page.click('#setcheck');
    await settle(page);
    await page.click('#setcheck');
    await settle(page);
    assert.equal(await screen(page), 'home');
    const shown = await panel(page);
    assert.deepEqual([shown.button, shown.note], ['Updating', 'Getting the game']);
    assert.equal(await page.getAttribute('#gear', 'class'), 'glass chip icon', 'Settings is left');
    await page.close();
  });

  test('progress shows the percent, the amounts, a smoothed rate and the minutes left', async () => {
    const page = await openPage(atHome(signedIn('Ash'), {latest: ok(channelLatest(12, {present: false})),
      install_game: 'hold'}), {clock: true});
    await page.click('#play');
    await settle(page);
    const steps = [
      // Within the first second: amounts only, no rate yet.
      {after: 500, event: {phase: 'download', got: 1e6, total: 3e6}, want: ['33%', '1 MB of 3 MB', '']},
      // The first sample: the average since the start, 4 MB in 2 s.
      {after: 1500, event: {phase: 'download', got: 4e6, total: 404e6},
        want: ['0%', '4 MB of 404 MB', '2 MB/s · about 3 min left']},
      // Less than a second after the sample: the rate stays, the minutes follow the amount left.
      {after: 500, event: {phase: 'download', got: 224e6, total: 404e6},
        want: ['55%', '224 MB of 404 MB', '2 MB/s · about 2 min left']},
      {after: 400, event: {phase: 'download', got: 254e6, total: 404e6},
        want: ['62%', '254 MB of 404 MB', '2 MB/s · about 1 min left']},
      // 1.1 s after the sample: 250 MB more, blended 0.7 old to 0.3 new.
      {after: 200, event: {phase: 'download', got: 258e6, total: 404e6},
        want: ['63%', '258 MB of 404 MB', '71 MB/s · about 1 min left']},
      {after: 100, event: {phase: 'unpack', got: 1, total: 9}, want: ['100%', 'Unpacking', '']},
      {after: 100, event: {phase: 'check', got: 0, total: 1}, want: ['100%', 'Checking the files', '']},
      // An empty total divides by one.
      {after: 100, event: {phase: 'download', got: 0, total: 0},
        want: ['0%', '1 MB of 1 MB', '71 MB/s · about 1 min left']},
    ];
    for (const step of steps) {
      await page.clock.runFor(step.after);
      await progress(page, step.event);
      assert.deepEqual(await bar(page), step.want, JSON.stringify(step.event));
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('signing out during an install', () => {
  test('the install ends on the sign-in card, and signing in afterwards goes home', async () => {
    for (const outcome of [ok(installed(12)), fail('net: connection reset')]) {
      const name = JSON.stringify(outcome);
      const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(12, {update: true})),
        install_game: 'hold', sign_in: ok(open)}));
      await page.click('#play');
      await settle(page);
      await answer(page, 'boot', ok({...SIGNED_OUT_BOOT, install: installed(11)}));
      await page.click('#gear');
      await page.click('#setlogout');
      await settle(page);
      assert.equal(await screen(page), 'signin', name);

      await forget(page);
      await release(page, 'install_game', outcome);
      assert.equal(await screen(page), 'signin', `${name}: the card stays`);
      assert.match(await background(page), /v0\.webp/, name);
      assert.deepEqual(await commands(page), [], `${name}: nothing else is asked`);

      await answer(page, 'boot', ok(withGame(12)));
      await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
      await page.fill('#sname', 'Ash');
      await page.fill('#spass', 'secret');
      await page.press('#spass', 'Enter');
      await settle(page);
      assert.equal(await screen(page), 'home', name);
      assert.deepEqual(await panel(page), {note: 'Build 12 · up to date', dot: true, button: 'Play', enabled: true,
        info: 'Installed: build 12 · Latest'}, name);
      await page.close();
    }
  });
});

describe('install display', () => {
  // Window positions of the play panel's parts.
  const tops = (page) => page.evaluate(() => ['.a-play', '#chan', '#playnote', '#play']
      .map((selector) => document.querySelector(selector).getBoundingClientRect().top));

  test('the play panel stays where it is as the reports arrive', async () => {
    const page = await openPage(atHome(signedIn('Ash'), {latest: ok(channelLatest(12, {present: false})),
      install_game: 'hold'}), {clock: true});
    await page.click('#play');
    await settle(page);
    const before = await tops(page);
    for (const event of [{phase: 'download', got: 1e6, total: 3e6}, {phase: 'unpack', got: 0, total: 1},
      {phase: 'check', got: 0, total: 1}]) {
      await page.clock.runFor(1500);
      await progress(page, event);
      assert.notEqual((await bar(page))[1], '', event.phase);
      assert.deepEqual(await tops(page), before, event.phase);
    }
    await page.close();
  });

  test('Settings and the reader, left while an install runs, give back its display', async () => {
    const item = newsItem('a');
    const leaves = [
      {name: 'Settings by Close', away: '#gear', back: (page) => page.click('#setclose')},
      {name: 'Settings by the gear', away: '#gear', back: (page) => page.click('#gear')},
      {name: 'Settings by Escape', away: '#gear', back: (page) => page.keyboard.press('Escape')},
      {name: 'the reader', away: '#cards .news >> nth=0', back: (page) => page.click('#aclose')},
    ];
    for (const leave of leaves) {
      const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(12, {update: true})),
        news_cached: ok([item]), news: ok([item]), article: ok({blocks: []}), install_game: 'hold'}), {clock: true});
      await page.click('#play');
      await settle(page);
      await page.clock.runFor(1500);
      await progress(page, {phase: 'download', got: 1e6, total: 4e6});
      await page.click(leave.away);
      await settle(page);
      assert.notEqual(await screen(page), 'home', leave.name);
      await page.clock.runFor(1500);
      await progress(page, {phase: 'download', got: 3e6, total: 4e6});
      await forget(page);
      await leave.back(page);
      await settle(page);
      assert.equal(await screen(page), 'home', leave.name);
      assert.deepEqual(await commands(page), [], `${leave.name}: no home flow while the install runs`);
      assert.match(await background(page), /v7\.webp/, leave.name);
      const shown = await panel(page);
      assert.deepEqual([shown.note, shown.button, shown.enabled], ['Updating to build 12', 'Updating', false],
          leave.name);
      assert.equal(await page.isVisible('#progress'), true, leave.name);
      assert.deepEqual(await bar(page), ['75%', '3 MB of 4 MB', '1 MB/s · about 1 min left'], leave.name);
      assert.equal(await page.getAttribute('#chan', 'class'), 'chan lock', leave.name);

      await answer(page, 'boot', ok(withGame(12)));
      await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
      await release(page, 'install_game', ok(installed(12)));
      assert.equal((await panel(page)).note, 'Build 12 · up to date', `${leave.name}: the install ends at home`);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});

describe('install failures', () => {
  const CONNECTION = 'We couldn\'t reach the download server. Your files are fine. Check your connection and try again.';
  const MISMATCH = 'The download didn\'t match what we published, so we threw it away. Your files are fine. ' +
      'Try again in a bit.';
  const OTHER = 'Something went wrong. Your files are fine. Try again, and if it keeps happening send us the log.';
  const cases = [
    {failure: 'net: connection reset', pct: 42, title: 'The update stopped at 42%.', text: CONNECTION},
    {failure: 'net: connection reset', pct: 0, title: 'The download didn\'t finish.', text: CONNECTION},
    {failure: 'http 503', pct: 100, title: 'The download didn\'t finish.', text: CONNECTION},
    {failure: 'offline', pct: 0, title: 'The download didn\'t finish.', text: CONNECTION},
    {failure: 'sha256 mismatch', pct: 100, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'size 10 != 12', pct: 99, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'manifest', pct: 7, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'layout', pct: 100, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'unzip: bad crc', pct: 100, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'zip entry outside the folder: ../x', pct: 100, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'not a download url', pct: 0, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'platform', pct: 0, title: 'The download didn\'t check out.', text: MISMATCH},
    {failure: 'folder not empty', pct: 0, title: 'That folder has other files in it.',
      text: 'Pick an empty folder for the game in Settings.'},
    {failure: 'folder in use', pct: 0, title: 'Another launcher is installing into that folder.',
      text: 'Let it finish, then try again. Your files are fine.'},
    {failure: 'write: disk full', pct: 30, title: 'We couldn\'t write to the install folder.',
      text: 'Pick another folder in Settings, or check that this one is yours to write to.'},
    {failure: 'move: denied', pct: 100, title: 'We couldn\'t write to the install folder.',
      text: 'Pick another folder in Settings, or check that this one is yours to write to.'},
    {failure: 'prefix not found', pct: 50, title: 'The update stopped at 50%.', text: OTHER},
    {failure: '', pct: 0, title: 'The download didn\'t finish.', text: OTHER},
    {failure: 'Net: capital', pct: 0, title: 'The download didn\'t finish.', text: OTHER},
  ];

  test('each failure text is sorted by how it begins; Try again installs again', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(12, {update: true})),
      install_game: 'hold'}));
    await page.click('#play');
    await settle(page);
    for (const c of cases) {
      if (c.pct > 0) await progress(page, {phase: 'download', got: c.pct, total: 100});
      await release(page, 'install_game', fail(c.failure));
      assert.equal(await screen(page), 'notice', c.failure);
      assert.deepEqual(await noticeShown(page), {red: true, title: c.title, text: c.text, tip: '',
        buttons: ['Try again [btn gold]', 'Copy the log [btn]', 'Settings [btn quiet]']}, c.failure);
      assert.equal(await page.getAttribute('#chan', 'class'), 'chan', 'not busy any more');
      await clickNotice(page, 'Try again');
      assert.deepEqual(await held(page), ['install_game'], c.failure);
    }
    await page.close();
  });

  test('a manifest that failed its check before any download offers to start over', async () => {
    const cases = [
      {channel: 'latest', buttons: ['Try again [btn gold]', 'Copy the log [btn]', 'Settings [btn quiet]']},
      {channel: 'experimental', buttons: ['Try again [btn gold]', 'Use Latest [btn]', 'Copy the log [btn]']},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(withGame(11, {channel: c.channel}), {latest: fail('manifest')}));
      assert.deepEqual(await noticeShown(page), {red: true, title: 'We couldn\'t check for updates.',
        text: 'The update info we got didn\'t match what we signed, so we ignored it. Your files are fine. ' +
            'Try again in a bit.', tip: '', buttons: c.buttons}, c.channel);
      await forget(page);
      await clickNotice(page, 'Try again');
      assert.deepEqual((await commands(page)).slice(0, 2), ['boot', 'refresh'], c.channel);
      if (c.channel === 'experimental') {
        await forget(page);
        await clickNotice(page, 'Use Latest');
        assert.deepEqual(await argsOf(page, 'set_channel'), [{channel: 'latest'}]);
      }
      await page.close();
    }
  });

  test('the count of tries keeps its word on its line, at every width of the notice', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(12, {update: true})),
      install_game: fail('folder in use')}));
    await page.click('#play');
    await settle(page);
    await clickNotice(page, 'Try again');
    assert.match((await noticeShown(page)).text, / Still the same after 2 tries\.$/);
    // The tops of the count's last digit and of the word's first letter, with the notice that wide.
    const tops = (width) => page.evaluate((width) => {
      document.getElementById('notice').style.width = `${width}px`;
      const chars = [];
      const walker = document.createTreeWalker(document.getElementById('ntext'), NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.length; i++) chars.push([node, i]);
      }
      const at = chars.map(([node, i]) => node.data[i]).join('').lastIndexOf(' tries.');
      const top = ([node, i]) => {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        return range.getBoundingClientRect().top;
      };
      return [top(chars[at - 1]), top(chars[at + 1])];
    }, width);
    for (let width = 300; width <= 700; width++) {
      const [count, word] = await tops(width);
      assert.equal(word, count, `notice ${width} px wide`);
    }
    await page.close();
  });

  test('the same failure from an install that had started its download is an install failure', async () => {
    const page = await openPage(atHome(signedIn('Ash'), {latest: ok(channelLatest(12, {present: false})),
      install_game: 'hold'}));
    await page.click('#play');
    await settle(page);
    await release(page, 'install_game', fail('manifest'));
    assert.equal((await noticeShown(page)).title, 'We couldn\'t check for updates.', 'nothing downloaded yet');
    await forget(page);
    await clickNotice(page, 'Try again');
    assert.deepEqual((await commands(page)).slice(0, 2), ['boot', 'refresh']);
    await page.close();
  });
});

describe('play', () => {
  test('Play while the check runs waits for it, then installs or starts the game', async () => {
    const cases = [
      {latest: ok(channelLatest(12, {update: true})), asks: 'install_game'},
      {latest: ok(channelLatest(11, {installed: 11})), asks: 'play'},
      {latest: fail('offline'), asks: 'play'},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(withGame(11), {latest: 'hold', install_game: 'never', play: 'never'}));
      assert.equal((await panel(page)).enabled, true);
      await page.click('#play');
      await settle(page);
      assert.equal((await panel(page)).enabled, false);
      assert.deepEqual(await held(page), ['latest']);
      await release(page, 'latest', c.latest);
      assert.equal((await commands(page)).at(-1), c.asks, JSON.stringify(c.latest));
      await page.close();
    }
  });

  test('a started game shows Playing for eight seconds', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(11, {installed: 11})), play: 'hold'}),
        {clock: true});
    await page.click('#play');
    await settle(page);
    assert.deepEqual([(await panel(page)).button, (await panel(page)).enabled], ['Starting', false]);
    assert.equal(await page.getAttribute('#chan', 'class'), 'chan lock');
    await release(page, 'play', ok({state: 'started'}));
    assert.deepEqual([(await panel(page)).button, (await panel(page)).enabled], ['Playing', false]);
    assert.equal(await page.getAttribute('#chan', 'class'), 'chan');
    await page.click('#play', {force: true});
    await page.clock.runFor(7999);
    await settle(page);
    assert.deepEqual([(await panel(page)).button, (await panel(page)).enabled], ['Playing', false]);
    await page.clock.runFor(1);
    await settle(page);
    assert.deepEqual([(await panel(page)).button, (await panel(page)).enabled], ['Play', true]);
    assert.equal((await argsOf(page, 'play')).length, 1);
    await page.close();
  });

  test('each answer and failure of play leads where it belongs', async () => {
    const cases = [
      {play: fail('start'), screen: 'notice', notice: {red: true, title: 'The game didn\'t start.',
        text: 'Check files in Settings, then try again. If it keeps happening send us the log.', tip: '',
        buttons: ['Try again [btn gold]', 'Copy the log [btn]', 'Settings [btn quiet]']}},
      {play: fail('rate'), screen: 'notice', notice: {red: true, title: 'Something went wrong.',
        text: 'Too many tries. Wait a few minutes and try again.', tip: '',
        buttons: ['Try again [btn gold]', 'Copy the log [btn]']}},
      {play: fail('notinstalled'), screen: 'home', asks: ['boot', 'latest', 'found']},
      {play: ok({state: 'signin'}), screen: 'signin', asks: ['boot']},
      {play: ok({state: 'signin', offline: true}), screen: 'signin', asks: ['boot'],
        line: 'We can\'t reach the Emberwake servers. Check your connection.'},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(11, {installed: 11})),
        play: c.play}));
      const after = c.play.ok ? SIGNED_OUT_BOOT : signedIn('Ash', {install: installed(0, {present: false})});
      await answer(page, 'boot', ok(after));
      await forget(page);
      await page.click('#play');
      await settle(page);
      const name = JSON.stringify(c.play);
      assert.equal(await screen(page), c.screen, name);
      if (c.notice) assert.deepEqual(await noticeShown(page), c.notice, name);
      if (c.asks) assert.deepEqual((await commands(page)).slice(1), c.asks, name);
      if (c.line) assert.equal(await text(page, '#signerr'), c.line);
      assert.equal(await page.getAttribute('#chan', 'class'), 'chan', `${name}: not busy`);
      await page.close();
    }
  });

  test('Try again after a failed start starts over', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(11, {installed: 11})),
      play: fail('start')}));
    await page.click('#play');
    await settle(page);
    await forget(page);
    await clickNotice(page, 'Try again');
    assert.deepEqual((await commands(page)).slice(0, 2), ['boot', 'refresh']);
    assert.equal(await screen(page), 'home');
    await page.close();
  });
});
