// The notice panel, the message table, the notice for a failed account answer and copying the log.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, background, clickNotice, commands, fail, forget, newsItem, noticeShown, ok, openPage, screen, script,
  settle, signedIn, text, useBrowser,
} from './harness.mjs';

useBrowser();

const GENERIC = 'Something went wrong. Try again in a bit.';
const MESSAGES = [
  ['wrong', 'That email or name and password don\'t match.'],
  ['email', 'That doesn\'t look like an email address.'],
  ['emailtaken', 'Another account already uses that email.'],
  ['tag', 'More than one player has that name. Add your tag, like Name#1234.'],
  ['name', 'Names are 2 to 16 letters or digits and start with a letter.'],
  ['password', 'Pick a password of at least 8 characters.'],
  ['banned', 'This account can\'t play right now. Write to us if you think that\'s wrong.'],
  ['rate', 'Too many tries. Wait a few minutes and try again.'],
  ['offline', 'We can\'t reach the Emberwake servers. Check your connection.'],
  ['unavailable', 'The servers answered, but the launcher service isn\'t available right now. Try again in a bit.'],
  ['error', GENERIC],
  // Words the table does not hold, names every object inherits among them.
  ['nochannel', GENERIC], ['Wrong', GENERIC], ['', GENERIC], ['constructor', GENERIC], ['__proto__', GENERIC],
  ['toString', GENERIC], ['the account service said <b>no</b>', GENERIC],
];

describe('message table', () => {
  test('each error word shows its message; any other word the generic one', async () => {
    const page = await openPage(script());
    assert.equal(await screen(page), 'signin');
    await page.fill('#sname', 'Ash');
    for (const [word, message] of MESSAGES) {
      await answer(page, 'sign_in', fail(word));
      await page.fill('#spass', 'secret');
      await page.press('#spass', 'Enter');
      await settle(page);
      assert.equal(await text(page, '#signerr'), message, word);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('failed account answer', () => {
  test('its title follows the word, its text the message table', async () => {
    const cases = [
      {word: 'offline', title: 'We can\'t reach the Emberwake servers.'},
      {word: 'unavailable', title: 'The launcher service isn\'t available.'},
      {word: 'rate', title: 'Something went wrong.'},
      {word: 'banned', title: 'Something went wrong.'},
      {word: 'no such word', title: 'Something went wrong.'},
    ];
    for (const c of cases) {
      const page = await openPage(script({refresh: fail(c.word)}));
      assert.equal(await screen(page), 'notice', c.word);
      assert.match(await background(page), /v0\.webp/);
      assert.deepEqual(await noticeShown(page), {red: true, title: c.title,
        text: MESSAGES.find(([word]) => word === c.word)?.[1] ?? GENERIC, tip: '',
        buttons: ['Try again [btn gold]', 'Copy the log [btn]']}, c.word);
      assert.equal(await page.isVisible('#dim'), true);
      await page.close();
    }
  });

  test('a notice replaces every part of the one before it', async () => {
    const copy = {path: '/home/player/Downloads/Emberwake', build: 7, place: 'downloads'};
    const page = await openPage(script({boot: ok(signedIn('Ash')), refresh: ok({state: 'open', name: 'Ash'}),
      found: [ok([copy]), ok([])], latest: fail('manifest')}));
    const before = await noticeShown(page);
    assert.equal(before.red, false);
    assert.equal(before.tip, copy.path);
    assert.equal(before.buttons.length, 3);
    const firstMark = await page.innerHTML('#nmark');

    await clickNotice(page, 'Fresh install');
    const after = await noticeShown(page);
    assert.deepEqual(after, {red: true, title: 'We couldn\'t check for updates.', tip: '', text: after.text,
      buttons: ['Try again [btn gold]', 'Copy the log [btn]', 'Settings [btn quiet]']});
    assert.notEqual(await page.innerHTML('#nmark'), firstMark);
    assert.equal(await page.locator('#nmark svg').count(), 1);
    await page.close();
  });
});

describe('copying the log', () => {
  test('the log text goes to the clipboard as it is, the empty log too', async () => {
    for (const log of ['1700000000 api unreachable: refused\n1700000001 <not markup>', '']) {
      const page = await openPage(script({refresh: fail('offline'), log_text: ok(log)}));
      await forget(page);
      await clickNotice(page, 'Copy the log');
      assert.deepEqual(await commands(page), ['log_text']);
      assert.deepEqual(await page.evaluate(() => window.__host.clipboard), [log]);
      assert.equal(await screen(page), 'notice');
      await page.close();
    }
  });

  test('a clipboard that refuses changes nothing on the notice', async () => {
    const page = await openPage(script({refresh: fail('offline'), log_text: ok('lines')}), {clipboardRefuses: true});
    const before = await noticeShown(page);
    await clickNotice(page, 'Copy the log');
    assert.deepEqual(await noticeShown(page), before);
    assert.equal(await screen(page), 'notice');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('texts from the host', () => {
  test('news texts with markup in them show as text', async () => {
    const item = newsItem('x', {title: '<img src=x onerror=alert(1)>', summary: '<b>bold</b>'});
    const page = await openPage(script({boot: ok(signedIn('<i>Ash</i>')), refresh: ok({state: 'open', name: 'x'}),
      news_cached: ok([item]), news: 'never'}));
    assert.equal(await text(page, '#herotitle'), item.title);
    assert.equal(await text(page, '#herotext'), item.summary);
    assert.equal(await text(page, '#whoname'), '<i>Ash</i>');
    assert.equal(await page.locator('.a-hero img, .a-hero b, #cards img, #who i').count(), 0);
    await page.close();
  });
});
