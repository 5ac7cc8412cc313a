// The home screen: hero and news cards, the play panel from the update check, switching the
// channel, a copy of the game found on the computer and a build too old to play.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, argsOf, background, channelLatest, clickNotice, commands, fail, forget, held, installed, newsItem,
  noticeShown, ok, openPage, panel, release, screen, script, settle, signedIn, text, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

const open = {state: 'open', name: 'Ash#1234'};
const atHome = (boot, more = {}) => script({boot: ok(boot), refresh: ok(open), ...more});
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

describe('play panel', () => {
  const absent = signedIn('Ash#1234');
  const exp = {channel: 'experimental'};
  const cases = [
    {name: 'checking, game present', boot: withGame(11), latest: 'hold',
      want: {note: 'Build 11 · checking for updates', button: 'Play', enabled: true}},
    {name: 'checking, no game', boot: absent, latest: 'hold',
      want: {note: 'Checking for updates', button: 'Install', enabled: false}},
    {name: 'no build on the channel, game present', boot: withGame(11, exp), latest: fail('nochannel'),
      want: {note: 'No Experimental build is out yet.', button: 'Play', enabled: true}},
    {name: 'no build on the channel, no game', boot: absent, latest: fail('nochannel'),
      want: {note: 'No Latest build is out yet.', button: 'Install', enabled: false}},
    {name: 'check failed, game present', boot: withGame(11), latest: fail('error'),
      want: {note: 'Build 11', button: 'Play', enabled: true}},
    {name: 'download host out of reach, no game', boot: absent, latest: fail('offline'),
      want: {note: 'Can\'t reach the download server.', button: 'Install', enabled: false}},
    {name: 'check failed otherwise, no game', boot: absent, latest: fail('platform'),
      want: {note: 'The game is not installed yet', button: 'Install', enabled: false}},
    {name: 'not installed', boot: absent, latest: ok(channelLatest(12, {present: false})),
      want: {note: 'Build 12 · 1.5 GB to download', button: 'Install', enabled: true}},
    {name: 'other channel installed', boot: withGame(12, exp),
      latest: ok(channelLatest(13, {channel: 'experimental', switch: true, update: true, size: 800e6})),
      want: {note: 'Build 13 on Experimental · 800 MB', button: 'Switch to Experimental', enabled: true}},
    {name: 'update', boot: withGame(11), latest: ok(channelLatest(12, {installed: 11, update: true})),
      want: {note: 'Build 12 available · 1.5 GB', button: 'Update', enabled: true}},
    {name: 'up to date', boot: withGame(12, {installedChannel: 'experimental', channel: 'experimental'}),
      latest: ok(channelLatest(12, {installed: 12})),
      want: {note: 'Build 12 · up to date', dot: true, button: 'Play', enabled: true,
        info: 'Installed: build 12 · Experimental'}},
  ];

  test('the note and the button follow the update check', async () => {
    for (const c of cases) {
      const page = await openPage(atHome(c.boot, {latest: c.latest}));
      assert.equal(await screen(page), 'home', c.name);
      const info = c.boot.install.present ? `Installed: build ${c.boot.install.build} · Latest` : '';
      assert.deepEqual(await panel(page), {dot: false, info, ...c.want}, c.name);
      assert.equal(await page.isVisible('#progress'), false, c.name);
      const picked = await page.$$eval('#chan button.on', (buttons) => buttons.map((b) => b.id));
      assert.deepEqual(picked, [c.boot.channel === 'experimental' ? 'chanexp' : 'chanlatest'], c.name);
      assert.deepEqual(page.errors, [], c.name);
      await page.close();
    }
  });

  test('only the newest update check lands, in whichever order the answers come', async () => {
    for (const order of [['second', 'first'], ['first', 'second']]) {
      const page = await openPage(atHome(withGame(11), {latest: 'hold'}));
      await answer(page, 'boot', ok(withGame(11, {channel: 'experimental'})));
      await page.click('#chanexp');
      await settle(page);
      assert.deepEqual(await held(page), ['latest', 'latest']);
      const answers = {first: ok(channelLatest(12, {update: true})),
        second: ok(channelLatest(20, {channel: 'experimental', switch: true, update: true}))};
      for (const which of order) {
        // The oldest held call is the first check; after it is gone the second is the oldest.
        const index = which === 'first' ? 0 : await page.evaluate(() => window.__host.held.length - 1);
        await page.evaluate(({index, reply}) => {
          const [call] = window.__host.held.splice(index, 1);
          call.resolve(JSON.stringify(reply));
        }, {index, reply: answers[which]});
        await settle(page);
      }
      assert.deepEqual(await panel(page), {note: 'Build 20 on Experimental · 1.5 GB', dot: false,
        button: 'Switch to Experimental', enabled: true, info: 'Installed: build 11 · Latest'}, order.join());
      await page.close();
    }
  });
});

describe('channel switch', () => {
  test('a pick is stored and starts over with a fresh check; the picked one and the gaps do nothing', async () => {
    const page = await openPage(atHome(withGame(11), {latest: ok(channelLatest(11, {installed: 11}))}));
    await forget(page);
    await page.click('#chanlatest');
    const box = await page.locator('#chan').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + 1);
    await settle(page);
    assert.deepEqual(await commands(page), []);

    await answer(page, 'latest', 'hold');
    await answer(page, 'boot', ok(withGame(11, {channel: 'experimental'})));
    await page.click('#chanexp');
    await settle(page);
    assert.deepEqual(await argsOf(page, 'set_channel'), [{channel: 'experimental'}]);
    assert.deepEqual(await commands(page), ['set_channel', 'boot', 'latest']);
    assert.equal((await panel(page)).note, 'Build 11 · checking for updates');
    assert.deepEqual(await page.$$eval('#chan button.on', (buttons) => buttons.map((b) => b.id)), ['chanexp']);
    await page.close();
  });
});

describe('hero and news cards', () => {
  test('the hero shows the first item; the cards the first three, each with its picture', async () => {
    const items = [
      newsItem('a', {build: 12, date: '2024-03-05', hero: PNG}),
      newsItem('b', {build: 0, date: '2024-11-20'}),
      newsItem('c', {date: 'soon'}),
      newsItem('d'),
    ];
    const page = await openPage(atHome(signedIn('Ash'), {news: ok(items)}));
    assert.deepEqual(await page.evaluate(() => [herocap.textContent, herotitle.textContent, herotext.textContent]),
        ['Build 12 · 5 Mar', 'Title a', 'Summary a']);
    assert.equal(await page.isVisible('#heroread'), true);
    const cards = await page.$$eval('#cards .news', (nodes) => nodes.map((node) => ({
      picture: node.style.backgroundImage.slice(0, 40), cap: node.querySelector('.cap').textContent,
      title: node.querySelector('b').textContent})));
    assert.deepEqual(cards, [
      {picture: `url("${PNG.slice(0, 35)}`, cap: '5 Mar', title: 'Title a'},
      {picture: 'url("art/v7-card.webp")', cap: '20 Nov', title: 'Title b'},
      {picture: 'url("art/v0-card.webp")', cap: '', title: 'Title c'},
    ]);
    assert.equal(await page.$eval('#cards .news', (node) => getComputedStyle(node).backgroundImage.startsWith('url("data:')),
        true, 'the picture is a valid background');
    await page.close();
  });

  test('the hero caption joins the build and the day that are there', async () => {
    const cases = [
      {item: {build: 12, date: ''}, cap: 'Build 12'},
      {item: {build: 0, date: '2024-03-05'}, cap: '5 Mar'},
      {item: {build: -3, date: '2024-3-5'}, cap: ''},
    ];
    for (const c of cases) {
      const page = await openPage(atHome(signedIn('Ash'), {news: ok([newsItem('x', c.item)])}));
      assert.equal(await text(page, '#herocap'), c.cap, JSON.stringify(c.item));
      await page.close();
    }
  });

  test('a card and Read article open their item and come back to the home flow', async () => {
    const items = [newsItem('a'), newsItem('b')];
    const page = await openPage(atHome(signedIn('Ash'), {news: ok(items), article: 'never'}));
    await page.click('#cards .news >> nth=1');
    assert.equal(await screen(page), 'article');
    assert.equal(await text(page, '#atitle'), 'Title b');
    await page.click('#aclose');
    await settle(page);
    assert.equal(await screen(page), 'home');
    await page.click('#heroread');
    assert.equal(await text(page, '#atitle'), 'Title a');
    assert.deepEqual(await argsOf(page, 'article'), [{url: items[1].url}, {url: items[0].url}]);
    await page.close();
  });

  test('at 1100 px the third card is not shown', async () => {
    const items = [newsItem('a'), newsItem('b'), newsItem('c')];
    for (const [width, shown] of [[1100, 2], [1101, 3]]) {
      const page = await openPage(atHome(signedIn('Ash'), {news: ok(items)}), {viewport: {width, height: 700}});
      assert.equal(await page.locator('#cards .news:visible').count(), shown, String(width));
      await page.close();
    }
  });
});

describe('found copy', () => {
  const found = (copy, more = {}) => atHome(signedIn('Ash'), {found: [ok([copy]), ok([])], ...more});

  test('its title names the place and its text the path from the home folder', async () => {
    const cases = [
      {copy: {path: 'C:\\Users\\player\\Games\\Emberwake', build: 12, place: 'desktop'},
        title: 'Found Emberwake build 12 on the desktop.', at: 'It is at ~\\Games\\Emberwake.'},
      {copy: {path: 'c:\\Users\\p\\Downloads\\Emberwake', build: 0, place: 'downloads'},
        title: 'Found a copy of Emberwake in Downloads.', at: 'It is at ~\\Downloads\\Emberwake.'},
      {copy: {path: '/home/ash/Games/Emberwake', build: 3, place: 'games'},
        title: 'Found Emberwake build 3 in Games.', at: 'It is at ~/Games/Emberwake.'},
      {copy: {path: '/Users/ash/Emberwake', build: 3, place: 'previous'},
        title: 'Found Emberwake build 3 in your install folder.', at: 'It is at ~/Emberwake.'},
      {copy: {path: 'C:\\users\\p\\Emberwake', build: 0, place: 'desktop'},
        title: 'Found a copy of Emberwake on the desktop.', at: 'It is at C:\\users\\p\\Emberwake.'},
      {copy: {path: 'D:\\Games\\Emberwake', build: 5, place: 'elsewhere'},
        title: 'Found Emberwake build 5 in a folder.', at: 'It is at D:\\Games\\Emberwake.'},
      {copy: {path: '/opt/home/ash/Emberwake', build: 5, place: 'constructor'},
        title: 'Found Emberwake build 5 in a folder.', at: 'It is at /opt/home/ash/Emberwake.'},
    ];
    for (const c of cases) {
      const page = await openPage(found(c.copy));
      const shown = await noticeShown(page);
      assert.equal(shown.title, c.title, c.copy.path);
      assert.equal(shown.text, c.at + ' We can keep it up to date from here.', c.copy.path);
      assert.equal(shown.tip, c.copy.path);
      assert.equal(shown.red, false);
      assert.deepEqual(shown.buttons, ['Update this copy [btn gold]', 'Choose a folder [btn]',
        'Fresh install [btn quiet]']);
      await page.close();
    }
  });

  test('the offer waits for the check and names the update when the copy is older', async () => {
    const copy = {path: '/home/ash/Downloads/Emberwake', build: 10, place: 'downloads'};
    const page = await openPage(found(copy, {latest: 'hold'}));
    assert.equal(await screen(page), null, 'nothing before the check has answered');
    await release(page, 'latest', ok(channelLatest(12, {present: false, size: 2.25e9})));
    assert.equal((await noticeShown(page)).text, 'It is at ~/Downloads/Emberwake. We can update it to build 12 ' +
        '(2.3 GB) instead of downloading everything again.');
    await page.close();
  });

  test('an adopted copy older than the channel is updated at once; one that is not lands home', async () => {
    for (const [build, installs] of [[10, true], [12, false]]) {
      const copy = {path: '/home/ash/Downloads/Emberwake', build, place: 'downloads'};
      const page = await openPage(found(copy, {latest: ok(channelLatest(12, {update: true})),
        adopt: ok(installed(build)), install_game: 'never'}));
      await answer(page, 'boot', ok(withGame(build)));
      await clickNotice(page, 'Update this copy');
      assert.deepEqual(await argsOf(page, 'adopt'), [{path: copy.path}]);
      assert.equal((await commands(page)).includes('install_game'), installs, String(build));
      assert.equal(await screen(page), 'home');
      await page.close();
    }
  });

  test('a refused adoption, a cancelled or refused folder choice leave the notice', async () => {
    const copy = {path: '/home/ash/Downloads/Emberwake', build: 10, place: 'downloads'};
    const page = await openPage(found(copy, {adopt: fail('notgame'), pick_folder: [ok(null), ok('rel'), ok('/g')],
      set_folder: [fail('folder'), ok(installed(0, {dir: '/g/Emberwake', present: false}))],
      found: ok([copy])}));
    const before = await noticeShown(page);
    await clickNotice(page, 'Update this copy');
    await clickNotice(page, 'Choose a folder');
    await clickNotice(page, 'Choose a folder');
    assert.deepEqual(await noticeShown(page), before);
    assert.deepEqual(await argsOf(page, 'set_folder'), [{path: 'rel'}]);
    await forget(page);
    await clickNotice(page, 'Choose a folder');
    assert.deepEqual(await commands(page), ['pick_folder', 'set_folder', 'boot', 'latest', 'found']);
    assert.deepEqual(await noticeShown(page), before, 'the host still lists the copy');
    await page.close();
  });

  test('Fresh install declines the copy and goes on to the home screen', async () => {
    const copy = {path: '/home/ash/Downloads/Emberwake', build: 10, place: 'downloads'};
    const page = await openPage(found(copy));
    await clickNotice(page, 'Fresh install');
    assert.deepEqual(await argsOf(page, 'decline'), [{path: copy.path}]);
    assert.equal(await screen(page), 'home');
    await page.close();
  });
});

describe('build too old to play', () => {
  const required = channelLatest(12, {installed: 10, update: true, required: true, size: 3e9});

  test('the notice waits for the first news load and offers the release notes when there is news', async () => {
    const page = await openPage(atHome(withGame(10), {latest: ok(required), news: 'hold', article: 'never'}));
    assert.equal(await screen(page), 'home', 'waiting for the news');
    await release(page, 'news', ok([newsItem('notes')]));
    assert.deepEqual(await noticeShown(page), {red: false, title: 'This build is out of date.',
      text: 'Build 12 is needed to play. The download is 3.0 GB.', tip: '',
      buttons: ['Update to build 12 [btn gold]', 'Release notes [btn quiet]']});
    await clickNotice(page, 'Release notes');
    assert.equal(await screen(page), 'article');
    assert.equal(await text(page, '#atitle'), 'Title notes');
    await page.click('#aclose');
    assert.equal(await screen(page), 'notice', 'the reader returns to the notice');
    assert.equal((await noticeShown(page)).title, 'This build is out of date.');
    await page.close();
  });

  test('without news only the update is offered, and it installs', async () => {
    const page = await openPage(atHome(withGame(10), {latest: ok(required), news: fail('offline: no'),
      install_game: 'never'}));
    assert.deepEqual((await noticeShown(page)).buttons, ['Update to build 12 [btn gold]']);
    await clickNotice(page, 'Update to build 12');
    assert.deepEqual((await commands(page)).slice(-1), ['install_game']);
    assert.equal(await screen(page), 'home');
    assert.match(await background(page), /v7\.webp/);
    await page.close();
  });
});
