// Message rendering in headless Debian Chromium: the dialect table and the hostile texts on a page
// built for this check, then two users on the stand-in: bob posts the fixtures, an invite to his
// guild and text files from his Drive; alice sees them without a dialog, a page error or a
// request beyond the stand-in, follows a link through the confirmation, joins from the card and
// folds the markdown file.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { output, settings, sharedSetUp, startE2E, until } from './harness.mjs';
import { buildRenderPage, PLAYER_HOSTS } from './renderPage.mjs';
import { serveFolder } from './serveFolder.mjs';

const NOW = Date.UTC(2023, 10, 15, 0, 13, 20);
const LOCAL_HOSTS = new Set(['127.0.0.1', 'localhost', 'media.localhost']);

let e2e;
let pages;

async function setUp() {
  e2e = await startE2E();
  pages = await serveFolder(buildRenderPage());
}

sharedSetUp(setUp, {
  undo: async () => {
    pages?.server.close();
    await e2e?.close();
  },
});

after(async () => {
  pages?.server.close();
  await e2e?.close();
});

test('the dialect table and the hostile texts in Chromium', async () => {
  const context = await e2e.browser.newContext({ timezoneId: 'UTC' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.setFixedTime(NOW);
  await page.goto(`${pages.url}/render-test.html?view=dialect`);
  await page.waitForFunction(() => typeof window.__dialect === 'function');
  // The page holds the same table that Vitest runs: each case with its expected form.
  const results = await page.evaluate(() => window.__dialect());
  assert.ok(results.length > 30);
  for (const { name, html, expected } of results) assert.equal(html, expected, name);
  const hostile = await page.evaluate((hosts) => window.__hostile(hosts), PLAYER_HOSTS);
  for (const { name, problems } of hostile) assert.deepEqual(problems, [], name);
  assert.deepEqual(errors, []);
  await context.close();
});

const MARKDOWN = `# Notatki\n\nZobacz [stronę](https://example.org/docs) i @alice.\n\n${Array.from(
  { length: 40 },
  (_, i) => `- punkt ${i + 1}`,
).join('\n')}\n`;

const FIXTURES = [
  '**Bobby** <h1>Tables</h1> & &amp; <img src=x onerror=alert(1)>',
  '[kliknij](https://example.org/a?b=1#c) [zły](javascript:alert(1)) [plik](file:///etc/passwd)',
  '```js\nconst x = "<script>";\n```\n||tajne|| @alice @constructor #zielony:kolor#',
  'Podgląd: https://preview.example/page i lokalny http://127.0.0.1:9/x',
  'spoiler ||https://www.youtube.com/watch?v=abcdefghijk|| i ||tajne https://youtu.be/abcdefghijk ||',
];

test('two users: bob posts, alice reads, follows a link, joins and folds the file', async () => {
  const { standIn } = e2e;
  const [guild] = standIn.guilds.seed({
    guilds: [{ owner: 'bob', name: 'Gildia <b>Boba</b>', icon: '🎲' }],
  }).guilds;
  const md = standIn.drive.addFile({ owner: 'bob', name: 'notatki.md', bytes: MARKDOWN });
  const txt = standIn.drive.addFile({ owner: 'bob', name: 'log.txt', bytes: 'linia 1\nlinia 2' });
  const fileData = (file) => ({
    name: file.name,
    size: file.bytes.length,
    hash: file.id,
    link: standIn.drive.linkFor(file.id),
    preview: '',
    compressedLink: '',
    cloudOwner: 'bob',
  });
  const previewAnswers = (answers) => {
    window.__hostCommands = {
      fetch_link_metadata: async ({ url }) => {
        if (answers[url]) return answers[url];
        throw 'Refused to fetch a page from a non-public address';
      },
    };
  };
  const url = `${pages.url}/render-test.html?view=chat`;
  const metadata = {
    'https://preview.example/page': {
      title: 'Tytuł <i>strony</i>',
      description: 'Opis',
      image: null,
      site_name: 'Przykład',
    },
  };
  const alice = await e2e.client('alice', { url, initScripts: [[previewAnswers, metadata]] });
  const bob = await e2e.client('bob', { url });
  const dialogs = [];
  for (const p of [alice, bob]) p.on('dialog', (d) => dialogs.push(d.message()) && d.dismiss());
  for (const p of [alice, bob]) await p.waitForFunction(() => window.__store?.getState().username);

  const texts = [...FIXTURES, `Dołącz: ${settings.productWebsiteUrl}/invite/${guild.id}`];
  for (const text of texts) await bob.evaluate((t) => window.__send(t), text);
  await bob.evaluate((f) => window.__send('', f), fileData(md));
  await bob.evaluate((f) => window.__send('', f), fileData(txt));
  await alice.waitForFunction(
    (n) => document.querySelectorAll('.message').length === n,
    texts.length + 2,
  );

  // Hostile text stays text; unsafe targets point nowhere; mentions only for known users.
  await alice.getByText('<h1>Tables</h1>', { exact: false }).waitFor();
  assert.equal(await alice.locator('img[src="x"]').count(), 0);
  const hrefs = await alice.$$eval('#messages a', (as) => as.map((a) => a.getAttribute('href')));
  for (const href of hrefs) assert.match(href, /^(#|https?:|mailto:|tel:)/, href);
  assert.equal(await alice.locator('.mention').count(), 1);
  await alice.locator('code').filter({ hasText: 'const x = "<script>";' }).waitFor();

  // The preview card for the public page; nothing for the refused loopback address.
  await alice.getByText('Tytuł <i>strony</i>').waitFor();
  assert.equal(await alice.locator('.standard-link-embed').count(), 1);

  // Links in spoilers hide with their text (and get no player, see the resources below); a click
  // on one reveals it without following it, the next click follows.
  const secretLink = alice.locator('.spoiler-text a[href="https://youtu.be/abcdefghijk"]');
  assert.equal(await secretLink.evaluate((a) => getComputedStyle(a).visibility), 'hidden');
  const box = await secretLink.boundingBox();
  await alice.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await alice.waitForFunction(() =>
    document.querySelector('.spoiler-text.revealed a[href="https://youtu.be/abcdefghijk"]'),
  );
  assert.equal(await secretLink.evaluate((a) => getComputedStyle(a).visibility), 'visible');
  assert.equal(await alice.locator('.warning-modal').count(), 0);
  await secretLink.click();
  await alice.locator('.warning-modal').getByText('https://youtu.be/abcdefghijk').waitFor();
  await alice.getByText('✕').click();

  // A chat link goes through the confirmation, with the real target; a middle click too.
  await alice.getByText('kliknij').click();
  await alice.getByText('https://example.org/a?b=1#c').waitFor();
  assert.deepEqual(await alice.evaluate(() => window.__openedUrls), []);
  await alice.getByText('Kontynuuj').click();
  assert.deepEqual(await alice.evaluate(() => window.__openedUrls), [
    'https://example.org/a?b=1#c',
  ]);
  await alice.getByText('kliknij').click({ button: 'middle' });
  await alice.locator('.warning-modal').waitFor();
  await alice.getByText('✕').click();
  await alice.getByText('zły').click();
  assert.equal(await alice.locator('.warning-modal').count(), 0);
  assert.equal((await alice.evaluate(() => window.__openedUrls)).length, 1);

  // Joining from the invite card: both directories list alice.
  await alice.locator('.invite-card').getByText('Gildia <b>Boba</b>').waitFor();
  await alice.locator('.invite-card').getByText('Dołącz').click();
  await alice.locator('.invite-card').getByText('Otwórz').waitFor();
  for (const p of [alice, bob]) {
    await p.waitForFunction(
      (id) => window.__store.getState().guilds[id]?.members.includes('alice'),
      guild.id,
    );
  }

  // The text files come from the Drive stand-in through media.localhost.
  await alice.getByText('linia 2').waitFor();
  const heading = alice.locator('.rendered-markdown-content h1', { hasText: 'Notatki' });
  await heading.waitFor();
  assert.equal(await alice.locator('.rendered-markdown-content .mention').count(), 0);
  const card = heading.locator('xpath=ancestor::div[.//button[@class="btn-hover-effect"]][1]');
  await card.getByText('Rozwiń').click();
  await card.getByText('punkt 40').waitFor();
  // Folding keeps the card's bottom edge where the reader sees it.
  await card.evaluate((c) => c.scrollIntoView({ block: 'end' }));
  const bottom = () => card.evaluate((c) => Math.round(c.getBoundingClientRect().bottom));
  const bottomBefore = await bottom();
  await card.getByText('Zwiń').click();
  await card.getByText('Rozwiń').waitFor();
  await until(async () => Math.abs((await bottom()) - bottomBefore) <= 1, 5000, 'the bottom edge');
  await alice.screenshot({ path: join(output, 'render-chat.png'), fullPage: true });

  const resources = await alice.evaluate(() =>
    performance.getEntriesByType('resource').map((e) => e.name),
  );
  for (const name of resources) assert.ok(LOCAL_HOSTS.has(new URL(name).hostname), name);
  assert.deepEqual(dialogs, []);
  assert.deepEqual([...alice.errors, ...bob.errors], []);
});
