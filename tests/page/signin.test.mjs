// The sign-in card, signing out and the e-mail prompt, from the prompt and from Settings.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  SIGNED_OUT, answer, argsOf, background, commands, fail, forget, held, ok, openPage, release, screen, script,
  settle, signedIn, text, useBrowser,
} from './harness.mjs';

useBrowser();

const OFFLINE = 'We can\'t reach the Emberwake servers. Check your connection.';
const focused = (page) => page.evaluate(() => document.activeElement.id);
const emailPrompt = (page) => page.evaluate(() => [emailtitle.textContent, emailgo.textContent,
  emailskip.textContent]);

describe('sign-in card', () => {
  test('a sign-in sends the fields as typed and routes a fresh boot', async () => {
    const page = await openPage(script({sign_in: ok({state: 'open', name: 'Rowan'})}));
    assert.equal(await screen(page), 'signin');
    assert.match(await background(page), /v0\.webp/);
    assert.equal(await focused(page), 'sname');
    assert.equal(await text(page, '#signerr'), '');

    await answer(page, 'boot', ok(signedIn('Rowan#0042', {askEmail: true})));
    await page.fill('#sname', '  Rowan ');
    await page.fill('#spass', ' pass word ');
    await page.click('#signform button[type=submit]');
    await settle(page);
    assert.deepEqual(await argsOf(page, 'sign_in'), [{name: '  Rowan ', password: ' pass word '}]);
    assert.equal(await screen(page), 'emailask', 'the fresh boot asks for the address');
    assert.deepEqual(await emailPrompt(page), ['Add your email to sign in with it', 'Add email', 'Later']);
    assert.equal(await text(page, '#whoname'), 'Rowan');
    assert.equal(await page.inputValue('#spass'), '', 'the password is cleared');
    assert.equal(await page.inputValue('#sname'), '  Rowan ');
    await page.close();
  });

  test('a failed sign-in keeps the card and both fields and shows the message', async () => {
    const page = await openPage(script({sign_in: 'hold'}));
    await page.fill('#sname', 'Ash');
    await page.fill('#spass', 'wrong-password');
    await page.press('#spass', 'Enter');
    await page.press('#spass', 'Enter');
    await settle(page);
    assert.deepEqual(await held(page), ['sign_in'], 'a second submission while one runs is ignored');
    assert.equal(await page.isDisabled('#signform button[type=submit]'), true);

    await release(page, 'sign_in', fail('tag'));
    assert.equal(await screen(page), 'signin');
    assert.equal(await text(page, '#signerr'), 'More than one player has that name. Add your tag, like Name#1234.');
    assert.equal(await page.inputValue('#sname'), 'Ash');
    assert.equal(await page.inputValue('#spass'), 'wrong-password');
    assert.equal(await page.isDisabled('#signform button[type=submit]'), false);
    await page.press('#spass', 'Enter');
    await settle(page);
    assert.equal((await argsOf(page, 'sign_in')).length, 2, 'the form works again after the answer');
    await page.close();
  });

  test('an answer that says sign in again shows the card again', async () => {
    const page = await openPage(script({sign_in: ok({state: 'signin'})}));
    await page.fill('#sname', 'Ash');
    await page.fill('#spass', 'pw');
    await page.press('#spass', 'Enter');
    await settle(page);
    assert.equal(await screen(page), 'signin');
    assert.equal(await text(page, '#signerr'), '');
    assert.equal(await focused(page), 'spass', 'the name is there, so the password takes the focus');
    await page.close();
  });

  test('the offline line shows before anything is typed and is gone after signing out', async () => {
    const page = await openPage(script({refresh: ok({state: 'signin', offline: true}),
      sign_in: ok({state: 'open', name: 'Ash'})}));
    assert.equal(await text(page, '#signerr'), OFFLINE);
    await answer(page, 'boot', ok(signedIn('Ash')));
    await page.fill('#sname', 'Ash');
    await page.fill('#spass', 'pw');
    await page.press('#spass', 'Enter');
    await settle(page);
    assert.equal(await screen(page), 'home');
    assert.equal(await page.isVisible('#gear'), true);

    await answer(page, 'boot', ok(SIGNED_OUT));
    await page.click('#gear');
    await forget(page);
    await page.click('#setlogout');
    await settle(page);
    assert.deepEqual(await commands(page), ['logout', 'boot']);
    assert.equal(await screen(page), 'signin');
    assert.equal(await text(page, '#signerr'), '');
    assert.equal(await page.isVisible('#gear'), false);
    assert.equal(await page.isVisible('#who'), false);
    assert.equal(await page.getAttribute('#gear', 'class'), 'glass chip icon hide');
    assert.equal(await focused(page), 'spass');
    await page.close();
  });
});

describe('e-mail prompt', () => {
  const signedInHome = (boot, more = {}) => script({boot: ok(boot), refresh: ok({state: 'open', name: boot.name}),
    ...more});

  test('its title and buttons follow where it was opened from and the stored address', async () => {
    const cases = [
      {boot: signedIn('Ash', {email: 'ash@emberwake.test'}), labels: ['Change your email', 'Save email', 'Cancel']},
      {boot: signedIn('Ash'), labels: ['Add your email to sign in with it', 'Add email', 'Cancel']},
    ];
    for (const c of cases) {
      const page = await openPage(signedInHome(c.boot));
      await page.click('#gear');
      await page.click('#setemailbtn');
      assert.equal(await screen(page), 'emailask');
      assert.deepEqual(await emailPrompt(page), c.labels);
      assert.equal(await focused(page), 'aemail');
      assert.equal(await page.getAttribute('#gear', 'class'), 'glass chip icon on', 'Settings stays active');
      await page.close();
    }
  });

  test('Later asks once not to be asked again and goes home; Cancel asks nothing and returns', async () => {
    const page = await openPage(signedInHome(signedIn('Rowan', {askEmail: true})));
    assert.equal(await screen(page), 'emailask');
    await page.fill('#aemail', 'typed@x');
    await answer(page, 'boot', ok(signedIn('Rowan')));
    await forget(page);
    await page.click('#emailskip');
    await settle(page);
    assert.deepEqual((await commands(page)).slice(0, 3), ['email_later', 'boot', 'boot']);
    assert.equal(await screen(page), 'home');

    await page.click('#gear');
    await page.click('#setemailbtn');
    assert.equal(await page.inputValue('#aemail'), '', 'the fields start empty');
    await forget(page);
    await page.click('#emailskip');
    await settle(page);
    assert.deepEqual(await commands(page), ['boot']);
    assert.equal(await screen(page), 'settings');
    await page.close();
  });

  test('a saved address from Settings shows in Settings, read from a fresh boot', async () => {
    const page = await openPage(signedInHome(signedIn('Ash'), {set_email: 'hold'}));
    await page.click('#gear');
    assert.equal(await text(page, '#setemail'), 'Not added yet');
    await page.click('#setemailbtn');
    await page.fill('#aemail', 'not-an-address');
    await page.fill('#apass', 'pw');
    await page.press('#apass', 'Enter');
    await page.$eval('#emailform', (form) => form.requestSubmit());
    await settle(page);
    assert.deepEqual(await held(page), ['set_email'], 'one submission at a time');
    assert.deepEqual(await argsOf(page, 'set_email'), [{password: 'pw', email: 'not-an-address'}]);

    await release(page, 'set_email', fail('email'));
    assert.equal(await screen(page), 'emailask');
    assert.equal(await text(page, '#emailerr'), 'That doesn\'t look like an email address.');
    assert.equal(await page.inputValue('#aemail'), 'not-an-address');
    assert.equal(await page.inputValue('#apass'), 'pw');

    await answer(page, 'boot', ok(signedIn('Ash', {email: 'ash@emberwake.test'})));
    await page.fill('#aemail', 'ash@emberwake.test');
    await page.press('#apass', 'Enter');
    await release(page, 'set_email', ok({email: 'ash@emberwake.test'}));
    assert.equal(await screen(page), 'settings');
    assert.equal(await text(page, '#setemail'), 'ash@emberwake.test');
    assert.equal(await text(page, '#setemailbtn'), 'Change');
    assert.equal(await page.inputValue('#apass'), '');
    assert.equal(await page.isDisabled('#emailgo'), false);
    await page.close();
  });

  test('a saved address after signing in goes on to the home flow', async () => {
    const page = await openPage(signedInHome(signedIn('Rowan', {askEmail: true}),
      {set_email: ok({email: 'r@emberwake.test'})}));
    await answer(page, 'boot', ok(signedIn('Rowan', {email: 'r@emberwake.test'})));
    await page.fill('#aemail', 'r@emberwake.test');
    await page.fill('#apass', 'pw');
    await page.press('#apass', 'Enter');
    await settle(page);
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await argsOf(page, 'email_later'), []);
    await page.close();
  });
});
