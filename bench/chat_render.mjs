// Figures of the chat area in headless Debian Chromium, on the built interface's own components
// (the page in bench/chat/, built here): opening a channel of 1,000 messages, one incoming
// message, a composer keystroke, merging 25 messages into 10,000, a paging step at 1,000 drawn
// messages, and the JS heap of 10,000 messages and of 200 channel switches.
//
//   node bench/chat_render.mjs [runs]
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { openChromium } from '../ui/scripts/chromium.mjs';
import { serveFolder } from '../ui/e2e/serveFolder.mjs';

const repo = resolve(import.meta.dirname, '..');
const ui = join(repo, 'ui');
const page = join(repo, 'test-output', 'bench-chat');
const runs = Number(process.argv[2] ?? 20);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const max = (xs) => Math.max(...xs);
const fmt = (ms) => `${ms.toFixed(2)} ms`;
const report = (name, value, goal, met) =>
  console.log(
    `${name.padEnd(58)} ${value.padStart(12)}  (goal ${goal}: ${met ? 'met' : 'NOT met'})`,
  );

// The page sits outside ui/: Vite and React come from the interface's packages.
const { build } = await import(
  pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href
);
const modules = (name) => ({
  find: new RegExp(`^${name}(/.*)?$`),
  replacement: `${join(ui, 'node_modules', name)}$1`,
});
await build({
  configFile: join(ui, 'vite.config.ts'),
  root: join(repo, 'bench/chat'),
  logLevel: 'warn',
  mode: 'production',
  // React for the page's own JSX and root; the interface's modules find theirs from ui/.
  resolve: { alias: [modules('react-dom'), modules('react')] },
  build: {
    outDir: page,
    emptyOutDir: true,
    rollupOptions: { input: join(repo, 'bench/chat/index.html') },
  },
});
const server = await serveFolder(page);
const browser = await openChromium({ args: ['--js-flags=--expose-gc'] });
try {
  const tab = await browser.context.newPage();
  await tab.setViewportSize({ width: 1280, height: 900 });
  await tab.goto(`${server.url}/index.html`);
  await tab.waitForFunction(() => window.bench !== undefined);
  const cdp = await browser.context.newCDPSession(tab);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1024 / 1024;
  };
  const bench = (name, ...args) => tab.evaluate(([n, a]) => window.bench[n](...a), [name, args]);

  // Opening a channel of 1,000 messages (another channel of 1,000 open before).
  await bench('seed', 2, 1000);
  await bench('open', 'c1');
  const opens = [];
  for (let i = 0; i < runs; i += 1) {
    opens.push((await bench('open', `c${i % 2 === 0 ? 0 : 1}`)).ms);
  }
  report(
    'open a channel of 1,000 messages, to commit (median)',
    fmt(median(opens)),
    '< 50 ms',
    median(opens) < 50,
  );

  // One incoming message in the open channel: only its item renders.
  await bench('open', 'c0');
  const incoming = [];
  const incomingItems = [];
  for (let i = 0; i < runs; i += 1) {
    const r = await bench('incoming', 'c0');
    incoming.push(r.ms);
    incomingItems.push(r.items);
  }
  report(
    'one incoming message, to commit (median)',
    fmt(median(incoming)),
    '< 10 ms',
    median(incoming) < 10,
  );
  report(
    '  items drawn per incoming message (max)',
    String(max(incomingItems)),
    '1',
    max(incomingItems) === 1,
  );

  // A composer keystroke: no message item renders.
  const keys = [];
  const keyItems = [];
  for (let i = 0; i < runs; i += 1) {
    const r = await bench('keystroke');
    keys.push(r.ms);
    keyItems.push(r.items);
  }
  report('a composer keystroke, to commit (median)', fmt(median(keys)), '< 4 ms', median(keys) < 4);
  report('  items drawn per keystroke (max)', String(max(keyItems)), '0', max(keyItems) === 0);

  // Merging a page of 25 into a store of 10,000 (sort included).
  const merges = await bench('mergeInto', 10000, 25, runs);
  report(
    'merge 25 into 10,000 messages (median)',
    fmt(median(merges)),
    '< 10 ms',
    median(merges) < 10,
  );

  // A paging step at 1,000 drawn messages (a channel of 2,000, so paging never reaches its end).
  await bench('seed', 1, 2000);
  await bench('open', 'c0');
  let drawn = await bench('drawn');
  while (drawn < 1000) {
    await bench('pageStep');
    await tab.waitForTimeout(210); // the list's own 200 ms cooldown between steps
    drawn = await bench('drawn');
  }
  const steps = [];
  for (let i = 0; i < 9; i += 1) {
    steps.push((await bench('pageStep')).ms);
    await tab.waitForTimeout(210);
  }
  report(
    `a paging step at ${drawn} drawn (median of 9)`,
    fmt(median(steps)),
    '< 30 ms',
    median(steps) < 30,
  );

  // Memory, on a fresh page: 10,000 messages over 10 channels, each opened once, then channel
  // switches that end on the channel open at the start.
  await tab.reload();
  await tab.waitForFunction(() => window.bench !== undefined);
  const empty = await heap();
  await bench('seed', 10, 1000, 'm');
  await bench('switchChannels', 10, 10, 'm');
  await bench('open', 'm0');
  const loaded = await heap();
  report(
    'JS heap with 10,000 messages over 10 channels',
    `${loaded.toFixed(1)} MB`,
    '< 40 MB',
    loaded < 40,
  );
  console.log(`  of which the messages and their drawn channel: ${(loaded - empty).toFixed(1)} MB`);
  const switched = async () => {
    await bench('switchChannels', 10, 200, 'm');
    await bench('open', 'm0');
    return heap();
  };
  const after = await switched();
  const growth = ((after - loaded) / loaded) * 100;
  report(
    'heap after 200 channel switches vs before',
    `${growth.toFixed(1)} %`,
    'within 5 %',
    Math.abs(growth) <= 5,
  );
  // The first switches drop what the openings left behind; 200 more show whether anything builds up.
  const again = await switched();
  const drift = ((again - after) / after) * 100;
  report(
    'heap after 200 more switches vs after the first 200',
    `${drift.toFixed(1)} %`,
    'within 5 %',
    Math.abs(drift) <= 5,
  );
} finally {
  await browser.close();
  server.server.close();
}
