// Text over pictures: the home screen's texts keep a contrast of 4.5:1 with the pixels under them,
// over the page's own backgrounds and card pictures and over a bright news picture, at the window
// sizes the launcher takes.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {channelLatest, newsItem, ok, openPage, script, useBrowser, withGame} from './harness.mjs';

useBrowser();

// The development server's news picture with a bright arc low down, where the cards' text lies.
const FORGE = 'data:image/jpeg;base64,' + readFileSync(
    new URL('../../tools/dev-server/content/news/pictures/forge.jpg', import.meta.url)).toString('base64');
const summary = 'Two weeks of lantern hunts, a new camp map and double ember yields across the valley, ' +
    'with the forge running hot.';
const news = [
  newsItem('a', {build: 12, date: '2025-10-03', title: 'The Harvest of Embers begins', summary}),
  newsItem('b', {date: '2025-09-26', title: 'Frostfall on the test channel'}),
  newsItem('c', {date: '2025-09-12', title: 'A hotter forge'}),
];
const withPicture = news.map((item, i) => (i === 2 ? {...item, hero: FORGE} : item));

// The contrast ratio of two relative luminances.
const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

// For each text: its colour's luminance and, from two pictures of the page (with the texts and
// with the texts transparent, their shadows kept), the luminances of the background under and
// right beside its glyphs.
async function measure(page) {
  const texts = await page.evaluate(() => [...document.querySelectorAll(
      '#herocap, #herotitle, #herotext, #cards .cap, #cards b')].filter((node) => node.getClientRects().length > 0)
      .map((node) => {
        const box = node.getBoundingClientRect();
        return {name: node.id || `card ${[...$('cards').children].indexOf(node.closest('.news')) + 1} ` +
            (node.tagName === 'B' ? 'title' : 'caption'), box: [box.left, box.top, box.width, box.height], colour: getComputedStyle(node).color};
      }));
  const shots = [];
  for (const hidden of [false, true]) {
    await page.evaluate((hidden) => {
      for (const node of document.querySelectorAll('#herocap, #herotitle, #herotext, #cards .cap, #cards b')) {
        node.style.color = hidden ? 'transparent' : '';
      }
    }, hidden);
    shots.push((await page.screenshot()).toString('base64'));
  }
  return page.evaluate(async ({shots, texts}) => {
    const pixels = async (shot) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + shot;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return context;
    };
    const [withText, without] = await Promise.all(shots.map(pixels));
    const linear = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
    const luminance = (d, i) => 0.2126 * linear(d[i]) + 0.7152 * linear(d[i + 1]) + 0.0722 * linear(d[i + 2]);
    return texts.map(({name, box, colour}) => {
      const [x, y, w, h] = box.map(Math.round);
      const a = withText.getImageData(x, y, w, h).data;
      const b = without.getImageData(x, y, w, h).data;
      // The glyphs: where the text changes the picture; then each pixel within one of them.
      const glyph = new Uint8Array(w * h);
      for (let i = 0; i < w * h; i++) {
        glyph[i] = Math.abs(a[4 * i] - b[4 * i]) + Math.abs(a[4 * i + 1] - b[4 * i + 1]) > 60 ? 1 : 0;
      }
      const under = [];
      for (let row = 0; row < h; row++) {
        for (let col = 0; col < w; col++) {
          let near = false;
          for (let dy = -1; dy <= 1 && !near; dy++) {
            for (let dx = -1; dx <= 1 && !near; dx++) {
              const r = row + dy;
              const c = col + dx;
              near = r >= 0 && r < h && c >= 0 && c < w && glyph[r * w + c] === 1;
            }
          }
          if (near) under.push(luminance(b, 4 * (row * w + col)));
        }
      }
      const [red, green, blue] = colour.match(/\d+/g).map(Number);
      return {name, text: 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue),
        under: under.sort((p, q) => p - q)};
    });
  }, {shots, texts});
}

test('the home screen\'s texts stand at 4.5:1 or more over every background and card picture', async () => {
  const cases = [];
  for (const [width, height] of [[1024, 640], [1100, 700], [1280, 760], [1600, 1000], [1920, 1080], [2560, 1440]]) {
    for (const background of ['home', 'install']) cases.push({width, height, background, news});
  }
  cases.push({width: 1280, height: 760, background: 'home', news: withPicture});
  const found = [];  // every text's worst ratio
  for (const c of cases) {
    const page = await openPage(script({boot: ok(withGame(11)), refresh: ok({state: 'open', name: 'Ash'}),
      news_cached: ok(c.news), news: ok(c.news), latest: ok(channelLatest(11, {installed: 11}))}),
    {viewport: {width: c.width, height: c.height}});
    await page.evaluate(async (background) => {
      art(background);
      await document.fonts.ready;
      const pictures = [$('bg'), ...$('cards').children].map((node) => getComputedStyle(node).backgroundImage
          .match(/url\("(.*)"\)/)[1]);
      await Promise.all(pictures.map((url) => {
        const image = new Image();
        image.src = url;
        return image.decode();
      }));
    }, c.background);
    for (const t of await measure(page)) {
      assert.ok(t.under.length > 20, `${t.name}: no glyphs found`);
      // The brightest background beside the glyphs, but for the odd ember of the picture.
      const worst = ratio(t.text, t.under[Math.floor(t.under.length * 0.99)]);
      const where = `${c.width}x${c.height} ${c.background}${c.news === withPicture ? ', bright picture' : ''}`;
      found.push({where, text: t.name, ratio: Number(worst.toFixed(2))});
    }
    await page.close();
  }
  if (process.env.EW_CONTRAST) console.log(found.map((f) => `${f.where}: ${f.text} ${f.ratio}`).join('\n'));
  assert.deepEqual(found.filter((f) => f.ratio < 4.5), []);
});
