// The page frame: start, window buttons, drag regions, the shared functions and the layout.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  RING, SECTIONS, SIGNED_OUT, calls, channelLatest, commands, fail, focused, forget, hidden, newsItem, ok, openPage,
  screen, script, settle, signedIn, useBrowser, withGame,
} from './harness.mjs';

useBrowser();

// Routing waits for an account answer that never comes, so only the frame is painted.
const frameOnly = (boot) => script({boot: ok(boot), refresh: 'never'});

describe('page start', () => {
  test('before the first answer only the background, the wordmark and the window buttons show', async () => {
    const page = await openPage(script({boot: 'never', news_cached: 'never'}));
    for (const id of [...SECTIONS, 'dim', 'who', 'gear']) assert.equal(await hidden(page, `#${id}`), true, id);
    for (const selector of ['.wordmark', '#wmin', '#wclose']) assert.equal(await hidden(page, selector), false);
    const background = await page.$eval('#bg', (node) => getComputedStyle(node).backgroundImage);
    assert.match(background, /art\/v4\.webp/);
    assert.deepEqual(await commands(page), ['boot', 'news_cached']);
    await page.close();
  });

  test('boot paints the top bar', async () => {
    const cases = [
      {boot: signedIn('Name#1234'), shown: true, name: 'Name'},
      {boot: signedIn('Plain'), shown: true, name: 'Plain'},
      {boot: signedIn('#tagonly'), shown: true, name: ''},
      {boot: SIGNED_OUT, shown: false, name: ''},
    ];
    for (const c of cases) {
      const page = await openPage(frameOnly(c.boot));
      await page.waitForFunction(() => state.boot !== null);
      assert.equal(await hidden(page, '#who'), !c.shown, c.boot.name);
      assert.equal(await hidden(page, '#gear'), !c.shown, c.boot.name);
      assert.equal(await page.textContent('#whoname'), c.name);
      assert.equal(await page.getAttribute('#whodot', 'class'), 'dot');
      for (const id of SECTIONS) assert.equal(await hidden(page, `#${id}`), true, id);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('the status dot turns amber while the account service is out of reach', async () => {
    const page = await openPage(frameOnly(signedIn('Name')));
    assert.equal(await page.evaluate(() => { state.status = {state: 'offline'}; topBar(); return whodot.className; }),
        'dot amber');
    assert.equal(await page.evaluate(() => { state.status = {state: 'open'}; topBar(); return whodot.className; }), 'dot');
    await page.close();
  });

  test('the page loads under the policy with its fonts and pictures', async () => {
    const page = await openPage(frameOnly(signedIn('Name')));
    await page.evaluate(() => document.fonts.ready);
    const loaded = await page.evaluate(async () => {
      await Promise.all([...document.fonts].map((font) => font.load()));
      return [...document.fonts].filter((font) => font.status === 'loaded').map((f) => `${f.family} ${f.weight}`);
    });
    assert.deepEqual(loaded.sort(), ['Barlow 500', 'Barlow 600', 'Grenze 600']);
    assert.equal(await page.$eval('.wordmark', (image) => image.naturalWidth), 540);
    assert.deepEqual(await page.evaluate(() => window.__host.violations), []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('window buttons and drag regions', () => {
  test('the window buttons call minimise and close and never drag', async () => {
    const page = await openPage(frameOnly(SIGNED_OUT));
    await forget(page);
    await page.click('#wmin');
    await page.click('#wclose');
    assert.deepEqual(await calls(page), ['shell:window.minimize', 'shell:window.close']);
    await page.close();
  });

  test('presses on marked elements drag, a double press maximises, controls inside do not', async () => {
    const page = await openPage(frameOnly(signedIn('Name')));
    await page.evaluate(() => {
      const deep = el('div', 'probe');
      deep.setAttribute('data-ew-drag', 'deep');
      deep.id = 'deep';
      deep.append(el('span', 'inner', 'text'), el('button', 'inner', 'b'));
      const bare = el('div', 'probe');
      bare.setAttribute('data-ew-drag', '');
      bare.id = 'bare';
      bare.append(el('span', 'inner', 'text'));
      for (const node of [deep, bare]) {
        node.style.position = 'fixed';
        node.style.zIndex = '9';
        node.style.left = node === deep ? '300px' : '600px';
        node.style.top = '300px';
        document.body.append(node);
      }
    });
    const box = async (selector) => {
      const b = await page.locator(selector).boundingBox();
      return {x: b.x + b.width / 2, y: b.y + b.height / 2};
    };
    const cases = [
      {name: 'drag strip', at: {x: 640, y: 8}, expect: 'shell:window.start_dragging'},
      {name: 'top bar itself', at: {x: 640, y: 40}, expect: 'shell:window.start_dragging'},
      {name: 'wordmark', at: await box('.wordmark'), expect: 'shell:window.start_dragging'},
      {name: 'account chip', at: await box('#whoname'), expect: null},
      {name: 'settings button', at: await box('#gear'), expect: null},
      {name: 'deep marker child', at: await box('#deep span'), expect: 'shell:window.start_dragging'},
      {name: 'button in deep marker', at: await box('#deep button'), expect: null},
      {name: 'bare marker child', at: await box('#bare span'), expect: null},
    ];
    for (const c of cases) {
      await page.evaluate(() => { window.__host.calls.length = 0; });
      await page.mouse.move(c.at.x, c.at.y);
      await page.mouse.down();
      await page.mouse.up();
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(await calls(page), c.expect ? [c.expect] : [], c.name);
    }
    await page.evaluate(() => { window.__host.calls.length = 0; });
    await page.mouse.dblclick(640, 8);
    await page.mouse.click(640, 8, {button: 'right'});
    assert.deepEqual(await calls(page), ['shell:window.start_dragging', 'shell:window.toggle_maximize']);
    await page.close();
  });
});

describe('shared page functions', () => {
  test('show shows one section and the veil everywhere but home', async () => {
    const page = await openPage(frameOnly(SIGNED_OUT));
    for (const id of SECTIONS) {
      await page.evaluate((section) => show(section), id);
      for (const other of SECTIONS) assert.equal(await hidden(page, `#${other}`), other !== id, `${id}: ${other}`);
      assert.equal(await hidden(page, '#dim'), id === 'home', id);
    }
    await page.close();
  });

  test('size, day and el', async () => {
    const page = await openPage(frameOnly(SIGNED_OUT));
    const sizes = [[0, '1 MB'], [499999, '1 MB'], [1500000, '2 MB'], [999999999, '1000 MB'], [1e9, '1.0 GB'],
      [1.05e9, '1.1 GB'], [1.15e9, '1.2 GB'], [2.25e9, '2.3 GB'], [12.34e9, '12.3 GB']];
    for (const [n, text] of sizes) assert.equal(await page.evaluate((v) => size(v), n), text, String(n));
    const days = [['2024-03-05', '5 Mar'], ['2024-12-31', '31 Dec'], ['2024-01-10', '10 Jan'], ['2024-3-5', ''],
      ['', ''], [undefined, ''], ['2024-13-01', ''], ['2024-00-10', ''], ['2024-03-05T00:00', ''], [' 2024-03-05', '']];
    for (const [iso, text] of days) assert.equal(await page.evaluate((v) => day(v), iso), text, String(iso));
    const made = await page.evaluate(() => {
      const node = el('p', 'cap', '<b>not markup</b>');
      const bare = el('span');
      const empty = el('span', '', '');
      return [node.className, node.textContent, node.children.length, bare.className, bare.hasChildNodes(),
        empty.textContent];
    });
    assert.deepEqual(made, ['cap', '<b>not markup</b>', 0, '', false, '']);
    assert.equal(await page.evaluate(() => svg('gear').getAttribute('class')), 'ic');
    await page.close();
  });

  test('host answers settle the promise: values resolve, error texts reject', async () => {
    const page = await openPage({...frameOnly(SIGNED_OUT), set_folder: {ok: false, value: 'folder'}});
    const result = await page.evaluate(async () => {
      const outcomes = [];
      for (const name of ['boot', 'set_folder', 'no_such']) {
        try {
          outcomes.push(['resolve', (await emberwake.invoke(name, {path: 'x'})).version]);
        } catch (error) {
          outcomes.push(['reject', error]);
        }
      }
      return outcomes;
    });
    assert.deepEqual(result, [['resolve', '0.2.0'], ['reject', 'folder'], ['reject', 'unknown command no_such']]);
    await page.close();
  });

  test('events reach listeners of their name until they stop listening', async () => {
    const page = await openPage(frameOnly(SIGNED_OUT));
    await forget(page);
    const seen = await page.evaluate(async () => {
      const got = [];
      const stop = await emberwake.listen('progress', (payload) => got.push(payload.got));
      emberwake._event('progress', {phase: 'download', got: 1, total: 2});
      emberwake._event('other', {got: 99});
      await stop();
      emberwake._event('progress', {phase: 'download', got: 2, total: 2});
      return got;
    });
    assert.deepEqual(seen, [1]);
    const operations = (await calls(page)).filter((name) => name.startsWith('shell:event.'));
    assert.deepEqual(operations, ['shell:event.listen', 'shell:event.unlisten']);
    await page.close();
  });
});

describe('layout', () => {
  test('the narrow layout applies up to 1100 px wide', async () => {
    const cases = [
      {width: 1100, top: '28px', hero: ['32px', '210px', '460px'], title: '42px', cards: '150px', play: ['30px', '290px'],
        third: 'none'},
      {width: 1101, top: '36px', hero: ['44px', '230px', '560px'], title: '54px', cards: '210px', play: ['44px', '340px'],
        third: 'block'},
    ];
    for (const c of cases) {
      const page = await openPage(frameOnly(SIGNED_OUT), {viewport: {width: c.width, height: 700}});
      const measured = await page.evaluate(() => {
        const hero = el('div', 'a-hero');
        hero.append(el('h1', 'title', 'Title'), el('p', '', 'Summary'));
        const cards = el('div', 'a-cards');
        for (let i = 0; i < 3; i++) cards.append(el('button', 'news'));
        const play = el('div', 'a-play glass');
        $('home').append(hero, cards, play);
        show('home');
        const style = (node) => getComputedStyle(node);
        return {
          top: style(document.querySelector('.a-top')).left,
          hero: [style(hero).left, style(hero).bottom, style(hero).width],
          title: style(hero.firstChild).fontSize,
          cards: style(cards.firstChild).width,
          play: [style(play).right, style(play).width],
          third: style(cards.children[2]).display,
        };
      });
      assert.deepEqual(measured, {top: c.top, hero: c.hero, title: c.title, cards: c.cards, play: c.play, third: c.third},
          String(c.width));
      await page.close();
    }
  });
});

describe('steady layout', () => {
  test('the wordmark stays put as the account chips come and go', async () => {
    const page = await openPage(frameOnly(signedIn('Name')));
    const wordmark = () => page.$eval('.wordmark', (node) => JSON.stringify(node.getBoundingClientRect()));
    const signedInAt = await wordmark();
    assert.equal(await hidden(page, '#who'), false);
    await page.evaluate(() => { state.boot = {...state.boot, signedIn: false}; topBar(); });
    assert.equal(await hidden(page, '#who'), true);
    assert.equal(await wordmark(), signedInAt);
    await page.close();
  });

  test('centred panels land on whole pixels at every window size', async () => {
    const page = await openPage(frameOnly(signedIn('Name')));
    // Line heights of 1.3 and 1.4 and a reader at 82 % of the window give fractional heights.
    await page.evaluate(() => {
      notice({icon: 'warn', red: true, title: 'A title', text: 'A text that wraps onto a second line, '.repeat(4),
        buttons: [['Try again', 'gold', () => {}]]});
      $('abody').replaceChildren(...Array.from({length: 40}, () => el('p', '', 'A paragraph of the article.')));
    });
    const sizes = [[1024, 640], [1025, 641], [1100, 700], [1280, 760], [1366, 767], [1920, 1080], [2561, 1441]];
    for (const [width, height] of sizes) {
      await page.setViewportSize({width, height});
      for (const id of ['notice', 'article', 'settings', 'signin']) {
        await page.evaluate((section) => show(section), id);
        await page.evaluate(() => new Promise(requestAnimationFrame));
        const box = await page.$eval(`#${id}`, (node) => node.getBoundingClientRect().toJSON());
        const where = `${id} at ${width}x${height}`;
        assert.ok(Number.isInteger(box.left) && Number.isInteger(box.top), `${where}: ${box.left}, ${box.top}`);
        assert.ok(Math.abs(box.left - (width - box.width) / 2) <= 0.5, `${where}: left ${box.left}`);
        assert.ok(Math.abs(box.top - (height - box.height) / 2) <= 0.5, `${where}: top ${box.top}`);
      }
    }
    // A panel that grows while shown is placed again.
    await page.evaluate(() => show('notice'));
    const before = await page.$eval('#notice', (node) => node.getBoundingClientRect().top);
    await page.evaluate(() => $('ntext').append(' More text that takes more lines.'.repeat(12)));
    await page.evaluate(() => new Promise(requestAnimationFrame));
    const box = await page.$eval('#notice', (node) => node.getBoundingClientRect().toJSON());
    assert.ok(box.top < before && Number.isInteger(box.top), `grown notice: ${box.top}`);
    assert.ok(Math.abs(box.top - (1441 - box.height) / 2) <= 0.5, `grown notice: top ${box.top}`);
    await page.close();
  });
});

describe('room around the panels', () => {
  test('the centred panels keep clear of the top bar; the reader is 82 % of a tall window', async () => {
    const page = await openPage(frameOnly(signedIn('A long player name')));
    await page.evaluate(() => {
      notice({icon: 'warn', red: true, title: 'The update stopped at 42%.', text: ERRORS.offline.repeat(2),
        buttons: [['Try again', 'gold', () => {}], ['Copy the log', '', () => {}], ['Settings', 'quiet', () => {}]]});
      $('abody').replaceChildren(...Array.from({length: 40}, () => el('p', '', 'A paragraph of the article.')));
    });
    for (const [width, height] of [[1024, 640], [1100, 700], [1280, 760]]) {
      await page.setViewportSize({width, height});
      for (const id of ['article', 'settings', 'signin', 'emailask', 'notice']) {
        const gap = await page.evaluate(async (section) => {
          show(section);
          await new Promise(requestAnimationFrame);
          const bar = Math.max($('who').getBoundingClientRect().bottom, $('gear').getBoundingClientRect().bottom);
          return $(section).getBoundingClientRect().top - bar;
        }, id);
        assert.ok(gap >= 8, `${id} at ${width}x${height}: ${gap} px below the chips`);
      }
    }
    await page.setViewportSize({width: 1920, height: 1080});
    const reader = await page.evaluate(async () => {
      show('article');
      await new Promise(requestAnimationFrame);
      return $('article').getBoundingClientRect().height;
    });
    assert.ok(Math.abs(reader - 0.82 * 1080) < 0.1, `reader ${reader} px high`);
    await page.close();
  });

  test('an error line grows its card downwards and never moves it', async () => {
    const page = await openPage(frameOnly(SIGNED_OUT));
    // Nothing, one line, two lines, nothing again.
    const lines = ['', 'That email or name and password don\'t match.',
      'The servers answered, but the launcher service isn\'t available right now. Try again in a bit.', ''];
    for (const [width, height] of [[1024, 640], [1280, 760], [1025, 641]]) {
      await page.setViewportSize({width, height});
      for (const [id, err] of [['signin', 'signerr'], ['emailask', 'emailerr']]) {
        const boxes = await page.evaluate(async ({id, err, lines}) => {
          show(id);
          const seen = [];
          for (const line of lines) {
            $(err).textContent = line;
            await new Promise(requestAnimationFrame);
            await new Promise(requestAnimationFrame);
            const box = $(id).getBoundingClientRect();
            seen.push([box.top, box.bottom]);
          }
          return seen;
        }, {id, err, lines});
        const where = `${id} at ${width}x${height}`;
        assert.deepEqual(boxes.map(([top]) => top), lines.map(() => boxes[0][0]), where);
        assert.ok(boxes[0][1] < boxes[1][1] && boxes[1][1] < boxes[2][1], `${where}: ${boxes}`);
        assert.equal(boxes[3][1], boxes[0][1], where);
      }
    }
    await page.close();
  });
});

describe('keyboard focus', () => {
  async function press(page, key, times) {
    const stops = [];
    for (let i = 0; i < times; i++) {
      await page.keyboard.press(key);
      stops.push(await focused(page));
    }
    return stops;
  }
  const items = [newsItem('a'), newsItem('b')];
  const atHome = script({boot: ok(withGame(11)), refresh: ok({state: 'open', name: 'Ash'}), news_cached: ok(items),
    news: ok(items), latest: ok(channelLatest(11)), article: ok({blocks: []}), install_game: fail('write: denied')});
  // The gear leads the screen's controls; the window's own buttons close the round.
  const around = (controls) => ['gear', ...controls, 'wmin', 'wclose'];
  const screens = [
    {name: 'home', open: async () => {}, controls: around(['heroread', 'news', 'news', 'chanlatest', 'chanexp', 'play'])},
    {name: 'Settings', open: (page) => page.click('#gear'),
      controls: around(['setclose', 'setchange', 'settoggle', 'setcheck', 'setemailbtn', 'setlogout'])},
    {name: 'notice', open: (page) => page.evaluate(() => install()), controls: around(['btn gold', 'btn', 'btn quiet'])},
    {name: 'reader', open: (page) => page.click('#heroread'), controls: around(['aclose', 'abody'])},
  ];

  test('Tab and Shift+Tab go round the controls on screen, each with the ring of the page\'s palette', async () => {
    for (const s of screens) {
      for (const [key, order] of [['Tab', s.controls], ['Shift+Tab', [...s.controls].reverse()]]) {
        const page = await openPage(atHome);
        await s.open(page);
        await settle(page);
        const stops = await press(page, key, 2 * order.length + 1);
        const from = order.indexOf(stops[0].name);
        const where = `${s.name}, ${key}`;
        assert.deepEqual(stops.map((stop) => stop.name), stops.map((_, i) => order[(from + i) % order.length]),
            `${where}: ${stops.map((stop) => stop.name)}`);
        for (const stop of stops) assert.equal(stop.outline, RING, `${where}: ${stop.name}`);
        await page.close();
      }
    }
  });

  test('the reader takes the focus from the control that opened it and gives it back when closed', async () => {
    const notes = script({boot: ok(withGame(11)), refresh: ok({state: 'open', name: 'Ash'}), news_cached: ok(items),
      news: ok(items), latest: ok(channelLatest(12, {update: true, required: true})), article: ok({blocks: []})});
    const byEscape = (page) => page.keyboard.press('Escape');
    const byClose = async (page) => {
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focused(page)).name, 'aclose');
      await page.keyboard.press('Enter');
    };
    const cases = [
      {name: 'Read article', host: atHome, opener: '#heroread', close: byEscape, next: 'news'},
      {name: 'the first card', host: atHome, opener: '#cards .news >> nth=0', close: byClose, next: 'news'},
      {name: 'the second card', host: atHome, opener: '#cards .news >> nth=1', close: byEscape, next: 'chanlatest'},
      {name: 'Release notes', host: notes, opener: '#nbuttons button:text-is("Release notes")', close: byClose,
        next: 'wmin'},
    ];
    for (const c of cases) {
      const page = await openPage(c.host);
      await page.focus(c.opener);
      const opener = await page.locator(c.opener).evaluate((node) => [...node.parentNode.children].indexOf(node));
      await page.keyboard.press('Enter');
      await settle(page);
      assert.equal(await screen(page), 'article', c.name);
      assert.deepEqual(await focused(page), {name: 'abody', outline: RING}, `${c.name}: the reader has the focus`);

      await c.close(page);
      await settle(page);
      assert.notEqual(await screen(page), 'article', c.name);
      assert.equal(await page.locator(c.opener).evaluate((node) => node === document.activeElement), true,
          `${c.name}: the focus is back on it`);
      assert.equal(await page.locator(c.opener).evaluate((node) => [...node.parentNode.children].indexOf(node)),
          opener, c.name);
      assert.equal((await focused(page)).outline, RING, c.name);
      assert.deepEqual(await press(page, 'Tab', 1), [{name: c.next, outline: RING}], `${c.name}: the next Tab`);
      await page.close();
    }
  });

  test('Shift+Tab as the window names it, by the key\'s place alone, goes back round too', async () => {
    const page = await openPage(atHome);
    await page.focus('#gear');
    const back = () => page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown',
        {key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true})));
    const stops = [];
    for (let i = 0; i < 3; i++) {
      await back();
      stops.push((await focused(page)).name);
    }
    assert.deepEqual(stops, ['wclose', 'wmin', 'play']);
    await page.close();
  });

  test('a click shows no ring', async () => {
    const page = await openPage(atHome);
    for (const selector of ['#chanlatest', '#gear', '#settoggle', '#setchange']) {
      await page.click(selector);
      await settle(page);
      const focus = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return [document.activeElement.id, style.outlineStyle];
      });
      assert.deepEqual(focus, [selector.slice(1), 'none'], selector);
    }
    await page.close();
  });
});
