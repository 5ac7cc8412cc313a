// The page's start: what it asks the host and in which order, what it paints before the network
// answers, how it routes the account answer, the news load and the one-action-at-a-time rule.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  SIGNED_OUT, answer, argsOf, background, channelLatest, clickNotice, commands, fail, forget, held, newsItem,
  noticeShown, ok, openPage, panel, release, screen, script, settle, signedIn, text, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

describe('start-up', () => {
  test('boot and the kept news are asked together; the news, the check and the account follow', async () => {
    const page = await openPage(script({boot: 'hold', news_cached: 'hold', news: 'hold', latest: 'hold',
      refresh: 'hold'}));
    assert.deepEqual(await held(page), ['boot', 'news_cached']);
    await answer(page, 'boot', ok(withGame(11)));
    await release(page, 'boot', ok(withGame(11)));
    assert.deepEqual(await held(page), ['news_cached'], 'nothing more before both answered');
    await release(page, 'news_cached', ok([newsItem('kept')]));
    assert.deepEqual(await held(page), ['news', 'latest', 'refresh']);
    assert.equal(await screen(page), 'home', 'home before any network answer');
    assert.equal(await text(page, '#herotitle'), 'Title kept');
    assert.deepEqual(await panel(page), {note: 'Build 11 · checking for updates', dot: false, button: 'Play',
      enabled: true, info: 'Installed: build 11 · Latest'});

    await release(page, 'refresh', ok({state: 'open', name: 'Ash#1234'}));
    await release(page, 'latest', ok(channelLatest(11, {installed: 11})));
    await release(page, 'news', ok([newsItem('fresh')]));
    assert.equal(await screen(page), 'home');
    assert.equal((await commands(page)).filter((name) => name === 'latest').length, 1, 'one update check');
    assert.equal((await panel(page)).note, 'Build 11 · up to date');
    assert.equal(await text(page, '#herotitle'), 'Title fresh');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('without a signed-in player and the game nothing but the frame shows until the account answers', async () => {
    const cases = [
      {boot: SIGNED_OUT, state: {state: 'signin'}, then: 'signin'},
      {boot: signedIn('Rowan'), state: {state: 'open', name: 'Rowan'}, then: 'home'},
    ];
    for (const c of cases) {
      const page = await openPage(script({boot: ok(c.boot), news_cached: ok([newsItem('kept')]), refresh: 'hold'}));
      assert.equal(await screen(page), null, c.then);
      assert.match(await background(page), /v4\.webp/);
      assert.deepEqual(await commands(page), ['boot', 'news_cached', 'news', 'refresh'], c.then);
      await release(page, 'refresh', ok(c.state));
      assert.equal(await screen(page), c.then);
      await page.close();
    }
  });

  test('a failed account answer shows its notice while the news still loads behind it', async () => {
    const page = await openPage(script({boot: ok(withGame(11)), refresh: fail('unavailable'), news: 'hold',
      latest: ok(channelLatest(11, {installed: 11}))}));
    assert.equal(await screen(page), 'notice');
    assert.equal((await noticeShown(page)).title, 'The launcher service isn\'t available.');
    await release(page, 'news', ok([newsItem('late')]));
    assert.equal(await screen(page), 'notice', 'the news paints nothing over the notice');

    await answer(page, 'refresh', ok({state: 'open', name: 'Ash'}));
    await forget(page);
    await clickNotice(page, 'Try again');
    assert.deepEqual((await commands(page)).slice(0, 2), ['boot', 'refresh'], 'starts over');
    assert.equal(await screen(page), 'home');
    assert.equal(await text(page, '#herotitle'), 'Title late', 'the home screen shows the news it got');
    await page.close();
  });

  test('the account answer is routed by its state and the e-mail flag of a fresh boot', async () => {
    const cases = [
      {state: {state: 'signin'}, boot: SIGNED_OUT, screen: 'signin'},
      {state: {state: 'signin', offline: true}, boot: SIGNED_OUT, screen: 'signin'},
      {state: {state: 'open', name: 'Rowan'}, boot: signedIn('Rowan', {askEmail: true}), screen: 'emailask'},
      {state: {state: 'open', name: 'Ash'}, boot: signedIn('Ash'), screen: 'home', dot: 'dot'},
      {state: {state: 'offline', name: 'Ash'}, boot: signedIn('Ash'), screen: 'home', dot: 'dot amber'},
      {state: {state: 'held', name: 'Ash'}, boot: signedIn('Ash'), screen: 'home', dot: 'dot'},
    ];
    for (const c of cases) {
      // The first boot is signed out; the router asks again and paints what the second says.
      const page = await openPage(script({boot: [ok(SIGNED_OUT), ok(c.boot)], refresh: ok(c.state)}));
      const name = JSON.stringify(c.state);
      assert.equal(await screen(page), c.screen, name);
      assert.equal(await page.isVisible('#gear'), c.boot.signedIn, name);
      if (c.dot) assert.equal(await page.getAttribute('#whodot', 'class'), c.dot, name);
      assert.equal((await commands(page)).filter((n) => n === 'boot').length >= 2, true, name);
      assert.deepEqual(page.errors, [], name);
      await page.close();
    }
  });
});

describe('news', () => {
  test('a news answer that lands on another screen paints nothing until home is painted again', async () => {
    const page = await openPage(script({boot: ok(signedIn('Ash')), refresh: ok({state: 'open', name: 'Ash'}),
      news: 'hold', news_cached: ok([newsItem('kept')])}));
    assert.equal(await screen(page), 'home');
    await page.click('#gear');
    await settle(page);
    await release(page, 'news', ok([newsItem('new'), newsItem('other')]));
    assert.equal(await screen(page), 'settings');
    assert.equal(await text(page, '#herotitle'), 'Title kept', 'the hidden home screen was not repainted');
    await page.click('#setclose');
    await settle(page);
    assert.equal(await text(page, '#herotitle'), 'Title new');
    assert.equal(await page.locator('#cards .news').count(), 2);
    await page.close();
  });

  test('a failed news load leaves no news, even after a kept list was shown', async () => {
    const page = await openPage(script({boot: ok(signedIn('Ash')), refresh: ok({state: 'open', name: 'Ash'}),
      news: 'hold', news_cached: ok([newsItem('kept')])}));
    assert.equal(await text(page, '#herotitle'), 'Title kept');
    await release(page, 'news', fail('offline: could not connect'));
    assert.deepEqual(await page.evaluate(() => [herocap.textContent, herotitle.textContent, herotext.textContent]),
        ['', '', '']);
    assert.equal(await page.isVisible('#heroread'), false);
    assert.equal(await page.locator('#cards .news').count(), 0);
    await page.close();
  });

  test('records from the kept list that are not news items are passed over', async () => {
    const kept = [null, 7, 'text', {title: 12, summary: ['x'], date: 5, build: '9', hero: {}},
      newsItem('good')];
    const page = await openPage(script({boot: ok(signedIn('Ash')), refresh: ok({state: 'open', name: 'Ash'}),
      news: 'never', news_cached: ok(kept)}));
    assert.equal(await page.locator('#cards .news').count(), 2);
    assert.deepEqual(await page.evaluate(() => [herocap.textContent, herotitle.textContent, herotext.textContent]),
        ['', '', '']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('one action at a time', () => {
  test('while an install runs, a second install, Play and the channel switch are ignored', async () => {
    const page = await openPage(script({boot: ok(withGame(11)), refresh: ok({state: 'open', name: 'Ash'}),
      latest: ok(channelLatest(12, {installed: 11, update: true})), install_game: 'hold',
      check_files: ok({known: true, bad: 2})}));
    await page.click('#play');
    await settle(page);
    assert.equal(await page.getAttribute('#chan', 'class'), 'chan lock');
    await page.click('#chanexp', {force: true});
    await page.click('#play', {force: true});
    // Repair from Settings is a second install.
    await page.click('#gear');
    await settle(page);
    await page.click('#setcheck');
    await settle(page);
    assert.equal(await text(page, '#setcheck'), 'Repair');
    await page.click('#setcheck');
    await settle(page);
    const asked = await commands(page);
    assert.equal(asked.filter((name) => name === 'install_game').length, 1);
    assert.equal(asked.includes('set_channel'), false);
    assert.equal(asked.includes('play'), false);

    await answer(page, 'latest', ok(channelLatest(12, {installed: 12})));
    await release(page, 'install_game', ok({dir: '/games/Emberwake', chosen: true, build: 12, present: true,
      size: 2e9}));
    assert.equal(await page.getAttribute('#chan', 'class'), 'chan', 'the switch returns to its normal look');
    await page.click('#chanexp');
    await settle(page);
    assert.deepEqual(await argsOf(page, 'set_channel'), [{channel: 'experimental'}]);
    await page.close();
  });
});
