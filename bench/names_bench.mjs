#!/usr/bin/env node
// What telling names apart costs in headless Debian Chromium against a production build:
//   node bench/names_bench.mjs [members]   (5,000 without an argument)
// A directory of that many members, each with a nickname of its own (some Polish, some Cyrillic,
// some look-alikes of others' user names): the page's first name (the confusable table read),
// the first name index (every name's skeletons worked out), every member's tag, the index of a
// directory whose names are the same (a presence change), and after one member's rename.
// Medians (and the least) of 9 fresh pages.
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { machineLoad } from './sides.mjs';

const repo = resolve(import.meta.dirname, '..');
const ui = join(repo, 'ui');
const out = join(repo, 'test-output', 'bench-names');
const MEMBERS = Number(process.argv[2] ?? 5000);
const PAGES = Number(process.env.PAGES ?? 9);
const { build } = await import(
  pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href
);
const { serveFolder } = await import(pathToFileURL(join(ui, 'e2e/serveFolder.mjs')).href);
const { openChromium } = await import(pathToFileURL(join(ui, 'scripts/chromium.mjs')).href);

await build({
  configFile: join(ui, 'vite.config.ts'),
  root: join(repo, 'bench/names'),
  logLevel: 'warn',
  mode: 'production',
  build: {
    outDir: out,
    emptyOutDir: true,
    rollupOptions: { input: join(repo, 'bench/names/index.html') },
  },
});

const FIRST = ['Anna', 'Piotr', 'Zoë', 'Łukasz', 'Алиса', 'Иван', 'Mária', 'Jürgen'];
const LAST = ['Nowak', 'Kowalska', 'Wiśniewski', 'Смирнова', 'Kovács', 'Müller'];
/** The directory, with member `renamed` (if any) under another nickname. */
function directory(status = 'online', renamed = -1) {
  const users = {};
  for (let i = 0; i < MEMBERS; i += 1) {
    const username = `user${String(i).padStart(4, '0')}`;
    const name = `${FIRST[i % FIRST.length]} ${LAST[(i >> 3) % LAST.length]} ${i}`;
    // Every 100th takes the look of the next one's user name, with a Greek υ for the u.
    const lookAlike = `\u03C5ser${String(i + 1).padStart(4, '0')}`;
    const nickname = i === renamed ? `renamed ${i}` : i % 100 === 1 ? lookAlike : name;
    users[username] = { username, nickname, status };
  }
  return users;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const site = await serveFolder(out);
const browser = await openChromium();
const runs = { firstName: [], first: [], tags: [], presence: [], rename: [] };
try {
  for (let p = 0; p < PAGES; p += 1) {
    const page = await browser.context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e));
    await page.goto(`${site.url}/index.html`);
    await page.waitForFunction(() => window.bench);
    const run = (name, users) => page.evaluate(([n, u]) => window.bench[n](u), [name, users]);
    runs.firstName.push(await run('firstName'));
    runs.first.push(await run('build', directory()));
    runs.tags.push(await run('tags', directory()));
    runs.presence.push(await run('build', directory('away')));
    runs.rename.push(await run('build', directory('away', 7)));
    await page.close();
  }
} finally {
  await browser.close();
  site.server.close();
}
console.log(`${MEMBERS} members, ${machineLoad()}; medians of ${PAGES} fresh pages:`);
const line = (what, list) =>
  console.log(
    `  ${what}: ${median(list).toFixed(1)} ms (least ${Math.min(...list).toFixed(1)} ms)`,
  );
line('the page’s first name (table read, normalizer and patterns ready)', runs.firstName);
line('first index (every name’s skeletons)', runs.first);
line('every member’s tag', runs.tags);
line('index of the same names again (a presence change)', runs.presence);
line('index after one rename', runs.rename);
