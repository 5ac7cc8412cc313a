// The article reader: the summary at once, the article's blocks with their bold and italic runs
// as text, late answers dropped, and its back action.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, argsOf, background, commands, fail, forget, newsItem, ok, openPage, release, screen, script, settle,
  signedIn, text, useBrowser,
} from './harness.mjs';

useBrowser();

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const atHome = (items, more = {}) => script({boot: ok(signedIn('Ash')), refresh: ok({state: 'open', name: 'Ash'}),
  news: ok(items), ...more});

// The reader's body as [tag, class, text or alternative text, inner nodes] per child.
const body = (page) => page.$$eval('#abody > *', (nodes) => nodes.map((node) => {
  const inner = [...node.childNodes].map((child) =>
    child.nodeType === Node.TEXT_NODE ? `text:${child.textContent}` : `${child.localName}:${child.textContent}`);
  return [node.localName, node.className, node.localName === 'img' ? node.alt : node.textContent, inner];
}));

async function openFirst(page) {
  await page.click('#cards .news >> nth=0');
  await settle(page);
}

describe('article reader', () => {
  test('the item shows at once, then the article blocks replace its summary', async () => {
    const item = newsItem('a', {date: '2024-03-05', hero: PNG, title: 'Harvest of Embers', summary: 'Short.'});
    const page = await openPage(atHome([item], {article: 'hold'}));
    await openFirst(page);
    assert.equal(await screen(page), 'article');
    assert.match(await background(page), /v4\.webp/, 'the background stays');
    assert.equal(await page.isVisible('#dim'), true);
    assert.deepEqual([await text(page, '#acap'), await text(page, '#atitle')], ['5 Mar', 'Harvest of Embers']);
    assert.deepEqual(await body(page), [['p', '', 'Short.', ['text:Short.']]]);
    assert.deepEqual(await argsOf(page, 'article'), [{url: item.url}]);

    await release(page, 'article', ok({title: 'Not shown', date: '2020-01-01', blocks: [
      {kind: 'heading', text: 'Lanterns', src: null},
      {kind: 'sub', text: 'How to *hunt*', src: null},
      {kind: 'item', text: 'one', src: null},
      {kind: 'image', text: 'A camp', src: PNG},
      {kind: 'image', text: 'Lost picture', src: null},
      {kind: 'para', text: 'Read **this**.', src: null},
      {kind: 'quote', text: 'Unknown kinds are paragraphs.', src: null},
    ]}));
    assert.deepEqual(await body(page), [
      ['img', 'hero', '', []],
      ['h3', '', 'Lanterns', ['text:Lanterns']],
      ['h4', '', 'How to hunt', ['text:How to ', 'i:hunt']],
      ['li', '', 'one', ['text:one']],
      ['img', '', 'A camp', []],
      ['p', '', 'Read this.', ['text:Read ', 'b:this', 'text:.']],
      ['p', '', 'Unknown kinds are paragraphs.', ['text:Unknown kinds are paragraphs.']],
    ]);
    assert.equal(await page.$eval('#abody img.hero', (img) => img.src), PNG);
    assert.deepEqual([await text(page, '#acap'), await text(page, '#atitle')], ['5 Mar', 'Harvest of Embers']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('bold and italic runs become elements and everything else stays text', async () => {
    const cases = [
      ['Before **bold** between *italic* rest', ['text:Before ', 'b:bold', 'text: between ', 'i:italic', 'text: rest']],
      ['**only**', ['b:only']],
      ['*a* **b**', ['i:a', 'text: ', 'b:b']],
      ['5 * 3 = 15', ['text:5 * 3 = 15']],
      ['**not closed', ['text:**not closed']],
      ['a * b ** c', ['text:a ', 'i: b ', 'text:* c']],
      ['***both***', ['text:*', 'b:both', 'text:*']],
      ['x ** y', ['text:x ** y']],
      ['****', ['text:****']],
      ['***', ['text:***']],
      ['a ***** b', ['text:a ***** b']],
      ['<b>tag</b> & <img src=x onerror=alert(1)>', ['text:<b>tag</b> & <img src=x onerror=alert(1)>']],
      ['**<i>x</i>**', ['b:<i>x</i>']],
    ];
    const blocks = cases.map(([line]) => ({kind: 'para', text: line, src: null}));
    const page = await openPage(atHome([newsItem('a')], {article: ok({title: '', date: '', blocks})}));
    await openFirst(page);
    const shown = await body(page);
    cases.forEach(([line, inner], i) => assert.deepEqual(shown[i][3], inner, line));
    assert.equal(await page.locator('#abody img, #abody b i').count(), 0);
    await page.close();
  });

  test('a failed article leaves the summary; an empty one leaves the picture or nothing', async () => {
    const cases = [
      {item: newsItem('a', {hero: PNG}), article: fail('offline: refused'), want: [['p', '', 'Summary a']]},
      {item: newsItem('a', {hero: PNG}), article: ok({title: '', date: '', blocks: []}), want: [['img', 'hero', '']]},
      {item: newsItem('a'), article: ok({title: '', date: '', blocks: []}), want: []},
    ];
    for (const c of cases) {
      const page = await openPage(atHome([c.item], {article: c.article}));
      await openFirst(page);
      assert.deepEqual((await body(page)).map((node) => node.slice(0, 3)), c.want, JSON.stringify(c.article));
      await page.close();
    }
  });

  test('an item without a picture shows none, though its card shows a fallback', async () => {
    const page = await openPage(atHome([newsItem('a')], {article: ok({title: '', date: '', blocks: [
      {kind: 'para', text: 'Text', src: null}]})}));
    assert.match(await page.$eval('#cards .news', (card) => card.style.backgroundImage), /v4-card\.webp/);
    await openFirst(page);
    assert.deepEqual((await body(page)).map((node) => node[0]), ['p']);
    await page.close();
  });

  test('an answer for an item no longer in the reader is dropped', async () => {
    const items = [newsItem('a'), newsItem('b')];
    const page = await openPage(atHome(items, {article: 'hold'}));
    await openFirst(page);
    await page.click('#aclose');
    await settle(page);
    await page.click('#cards .news >> nth=1');
    await settle(page);
    await release(page, 'article', ok({title: '', date: '', blocks: [{kind: 'para', text: 'Article a', src: null}]}));
    assert.deepEqual((await body(page)).map((node) => node[2]), ['Summary b']);
    await release(page, 'article', ok({title: '', date: '', blocks: [{kind: 'para', text: 'Article b', src: null}]}));
    assert.deepEqual((await body(page)).map((node) => node[2]), ['Article b']);

    // Closed before the answer came: nothing changes the hidden reader.
    await page.click('#aclose');
    await settle(page);
    await answer(page, 'article', 'hold');
    await page.click('#cards .news >> nth=0');
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await screen(page), 'home');
    await release(page, 'article', ok({title: '', date: '', blocks: [{kind: 'para', text: 'Late', src: null}]}));
    assert.deepEqual((await body(page)).map((node) => node[2]), ['Summary a']);
    await page.close();
  });

  test('Escape closes the reader and runs its back action', async () => {
    const page = await openPage(atHome([newsItem('a')], {article: 'never'}));
    await openFirst(page);
    await forget(page);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await commands(page), ['boot', 'latest', 'found'], 'the home flow');
    await page.close();
  });
});
