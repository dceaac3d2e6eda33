#!/usr/bin/env node
// The navigation's render cost in headless Debian Chromium against a production build:
//   node bench/navigation_bench.mjs [render|heap|frames]   (all three without an argument)
// A directory update of 1,000 users, 100 guilds of 20 channels and 500 direct-message rooms with
// the guild bar, a 300-friend direct-message column and a 1,000-member column mounted: the first
// render and one status change (goals < 50 ms and < 20 ms), the heap after 1,000 updates against
// after 50 (goal: within 5 MB), and what still frames of 20 guilds with 1000x1000 GIF icons add
// (goal < 10 MB).
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const repo = resolve(import.meta.dirname, '..');
const ui = join(repo, 'ui');
const out = join(repo, 'test-output', 'bench-navigation');
const { build } = await import(
  pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href
);
const { serveFolder } = await import(pathToFileURL(join(ui, 'e2e/serveFolder.mjs')).href);
const { openChromium } = await import(pathToFileURL(join(ui, 'scripts/chromium.mjs')).href);

const only = process.argv[2];
const part = (name) => !only || only === name;
const USERS = 1000;
const GUILDS = 100;
const CHANNELS = 20;
const DM_ROOMS = 500;
const FRIENDS = 300;
const UPDATES = 1000;
const FRAME_GUILDS = 20;
const MB = 1024 * 1024;
const EMPTY = { rooms: {}, users: {}, guilds: {}, dmRooms: {} };

const modules = (name) => ({
  find: new RegExp(`^${name}(/.*)?$`),
  replacement: `${join(ui, 'node_modules', name)}$1`,
});
await build({
  configFile: join(ui, 'vite.config.ts'),
  root: join(repo, 'bench/navigation'),
  logLevel: 'warn',
  mode: 'production',
  resolve: {
    alias: [
      modules('react-dom'),
      modules('react'),
      modules('zustand'),
      modules('i18next'),
      modules('react-i18next'),
      modules('socket.io-client'),
    ],
  },
  build: {
    outDir: out,
    emptyOutDir: true,
    rollupOptions: { input: join(repo, 'bench/navigation/index.html') },
  },
});

// 1000x1000 two-frame GIFs of noise for the frames part, served beside the page (same origin, so
// frames can be read).
mkdirSync(out, { recursive: true });
const icons = part('frames') ? FRAME_GUILDS : 0;
for (let i = 0; i < icons; i += 1) {
  execFileSync('convert', [
    '-size',
    '1000x1000',
    'xc:',
    '+noise',
    'Random',
    '-seed',
    String(i),
    '(',
    '+clone',
    '-negate',
    ')',
    '-delay',
    '20',
    '-loop',
    '0',
    join(out, `icon${i}.gif`),
  ]);
}

const names = Array.from({ length: USERS }, (_, i) => (i === 0 ? 'alice' : `user${i}`));
function directory(statusOf = () => 'online', iconBase = null) {
  const users = {};
  names.forEach((name, i) => {
    users[name] = {
      username: name,
      nickname: `Nick ${i}`,
      avatar: i % 3 ? '🙂' : '',
      status: statusOf(i),
      customText: i % 5 ? '' : 'busy',
      lastSeen: 1712439600000 + i,
      friends: i === 0 ? names.slice(1, FRIENDS + 1) : [],
    };
  });
  const guilds = {};
  for (let g = 0; g < GUILDS; g += 1) {
    guilds[`g${g}`] = {
      id: `g${g}`,
      name: `Guild ${g}`,
      icon: iconBase && g < FRAME_GUILDS ? `${iconBase}/icon${g}.gif` : '🎲',
      owner: 'alice',
      members: g === 0 ? names : ['alice'],
      channels: Array.from({ length: CHANNELS }, (_, c) => ({
        id: `g${g}c${c}`,
        name: `c${c}`,
        type: c % 5 ? 'text' : 'voice',
      })),
    };
  }
  const dmRooms = {};
  for (let r = 0; r < DM_ROOMS; r += 1) {
    const id = ((5n << 57n) | BigInt(r)).toString();
    dmRooms[id] = { id, participants: ['alice', names[r + 1]] };
  }
  return { rooms: {}, users, guilds, dmRooms };
}

const site = await serveFolder(out);
const browser = await openChromium({ viewport: { width: 1280, height: 800 } });
const results = [];
const report = (what, value, goal, unit = 'ms') => {
  const met = value < goal;
  results.push(met);
  console.log(
    `${what}: ${value.toFixed(1)} ${unit} (goal < ${goal} ${unit}: ${met ? 'met' : 'NOT met'})`,
  );
};
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function freshPage() {
  const page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => window.bench);
  const cdp = await browser.context.newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  return { page, heap };
}

try {
  // Render times: median of 5 fresh pages for the first render; 50 status changes for updates.
  if (part('render')) {
    const firsts = [];
    const changes = [];
    for (let run = 0; run < 5; run += 1) {
      const { page } = await freshPage();
      // The root draws its columns at sign-in, before the server's first directory update: the
      // first render is that update's, into mounted columns.
      await page.evaluate((d) => window.bench.mount(d, 'alice', true), EMPTY);
      firsts.push(await page.evaluate((j) => window.bench.apply(j), JSON.stringify(directory())));
      for (let n = 0; n < 10; n += 1) {
        const changed = JSON.stringify(
          directory((i) => (i === 100 + n && n % 2 === 0 ? 'away' : 'online')),
        );
        changes.push(await page.evaluate((j) => window.bench.apply(j), changed));
      }
      await page.close();
    }
    report('first render (median of 5)', median(firsts), 50);
    report('one status change (median of 50)', median(changes), 20);
  }

  // Heap after 1,000 updates against after 50.
  if (part('heap')) {
    const { page, heap } = await freshPage();
    await page.evaluate((d) => window.bench.mount(d, 'alice', true), directory());
    const texts = [0, 1].map((k) =>
      JSON.stringify(directory((i) => (i === 7 && k ? 'offline' : 'online'))),
    );
    let after50 = 0;
    for (let n = 1; n <= UPDATES; n += 1) {
      await page.evaluate((j) => window.bench.apply(j), texts[n % 2]);
      if (n === 50) after50 = await heap();
    }
    const after1000 = await heap();
    report(
      `heap growth from 50 to ${UPDATES} updates (${(after50 / MB).toFixed(1)} -> ${(after1000 / MB).toFixed(1)} MB)`,
      (after1000 - after50) / MB,
      5,
      'MB',
    );
    await page.close();
  }

  // Still frames of 20 image-icon guilds, animation off: heap with frames against without.
  if (part('frames')) {
    const still = await freshPage();
    await still.page.evaluate(
      (d) => window.bench.mount(d, 'alice', true),
      directory(() => 'online', site.url),
    );
    const animated = await still.heap();
    await still.page.evaluate(
      (d) => window.bench.mount(d, 'alice', false),
      directory(() => 'online', site.url),
    );
    await still.page.waitForFunction((n) => window.bench.frames() >= n, FRAME_GUILDS, {
      timeout: 60000,
    });
    const frozen = await still.heap();
    report(
      `still frames of ${FRAME_GUILDS} 1000x1000 GIF icons`,
      (frozen - animated) / MB,
      10,
      'MB',
    );
  }
  writeFileSync(join(out, 'results.txt'), results.join('\n'));
} finally {
  await browser.close();
  site.server.close();
}
process.exit(results.every(Boolean) ? 0 : 1);
