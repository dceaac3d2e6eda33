// Message rendering in the real program's engine under Xvfb (Qt WebEngine, Chromium 102) beside
// headless Debian Chromium (bench/beside.mjs), on the production build of the rendering page
// (ui/render-test.html, built into test-output/ui-render) loaded into each one's page of the built
// interface, windows of the same size, turns alternating: parsing (the first time, cold, and
// again, warm), the slow families, a 1 MB markdown file, a list of 1,000 message texts drawn at
// once (from a click to the frame after its last text is laid out, cold and warm; the chat itself
// draws at most its window, see bench/chat_render.mjs), one changed message and a directory update
// (to React's commit), and the heap. Each figure goes with the machine's load.
//
//   node bench/render_bench.mjs [build/kolvane] [runs]   (inside the worktree's network namespace)
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { buildRenderPage } from '../ui/e2e/renderPage.mjs';
import { startStandIn } from '../tests/server/server.js';
import { benchArgs, Figures, loadText, median, startBeside } from './beside.mjs';

const [exeArg, runsArg] = benchArgs().positional;
const exe = resolve(exeArg ?? 'build/kolvane');
const runs = Number(runsArg ?? 15);
const LIST = 1000;

const assets = join(buildRenderPage(), 'assets');
const bundle = readFileSync(
  join(
    assets,
    readdirSync(assets).find((f) => f.endsWith('.js')),
  ),
  'utf8',
);

/** In the page: the workloads' texts, a host that knows no page, and a button that draws the list. */
function prepare(count) {
  const samples = [
    'Hej @bob, zobacz **to**: https://example.org/a',
    'ok',
    'Spotkanie o <t:1700000000:t>, sala #general',
    '```js\nconst a = [1, 2, 3].map((x) => x * 2);\nconsole.log(a);\n```',
    '- [ ] kupić mleko\n- [x] zadzwonić\n1. pierwsze\n2. drugie',
    '> cytat z ||spoilerem|| i ~~skreśleniem~~',
    'Dołącz: https://kolvane.app/invite/123456789',
    '#red:uwaga# kolor #ff8800 i __podkreślenie__ oraz ==wyróżnienie==',
    'Zwykła wiadomość bez niczego szczególnego, trochę dłuższa niż inne, żeby było co czytać.',
    '[dokumentacja](https://example.org/docs) i `kod` w tekście',
  ];
  const b = window.__bench;
  b.texts = Array.from({ length: count }, (_, i) => `${samples[i % samples.length]} ${i}`);
  b.samples = samples;
  // Over the page's own content, as the mounted views of the rendering check are.
  const host = document.createElement('div');
  host.style.cssText =
    'position: fixed; inset: 0; overflow: auto; z-index: 10000; background: #313338';
  const button = document.createElement('button');
  button.id = 'bench-draw';
  button.textContent = 'draw';
  // Clear of the title bar, which the window may take for moving itself.
  button.style.cssText = 'position: fixed; top: 50%; left: 50%; z-index: 10001';
  const list = document.createElement('div');
  host.append(list);
  document.body.append(host, button);
  let root = null;
  button.onclick = () => {
    root?.unmount();
    root = b.createRoot(list);
    root.render(b.listElement(b.texts));
  };
  b.unmountList = () => {
    root?.unmount();
    root = null;
  };
  b.listDrawn = (n) => {
    const drawn = list.firstElementChild?.children;
    return Boolean(drawn && drawn.length === n && drawn[n - 1].getBoundingClientRect().height > 0);
  };
  return true;
}

/** In the page: parsing figures; `cold` is the first pass over the texts, the rest warm. */
function parsing(runs) {
  const { MarkdownRenderer, slowFamilies, texts, samples } = window.__bench;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => {
    const t0 = performance.now();
    fn();
    return performance.now() - t0;
  };
  const renderer = new MarkdownRenderer();
  const out = {};
  out['parse 1,000 typical messages, cold'] = time(() => texts.forEach((t) => renderer.parse(t)));
  out['parse 1,000 typical messages, warm'] = median(
    Array.from({ length: runs }, () => time(() => texts.forEach((t) => renderer.parse(t)))),
  );
  for (const f of slowFamilies) {
    renderer.parse(f.text);
    out[`slow family: ${f.name}`] = median(
      Array.from({ length: runs }, () => time(() => renderer.parse(f.text))),
    );
  }
  const lines = [];
  for (let size = 0, i = 0; size < 1024 * 1024; i++) {
    const line = samples[i % samples.length].replace(/\n/g, ' ');
    lines.push(i % 50 === 0 ? `## Rozdział ${i}` : line);
    size += line.length + 1;
  }
  const megabyte = lines.join('\n');
  out['parse a 1 MB markdown file'] = median(
    Array.from({ length: 3 }, () => time(() => renderer.parse(megabyte))),
  );
  return out;
}

/** In the page: one changed message and a directory update, each to React's commit. */
function updates(runs) {
  const { listElement, flushSync, createRoot, appStore, texts } = window.__bench;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => {
    const t0 = performance.now();
    fn();
    return performance.now() - t0;
  };
  const users = (n) =>
    Object.fromEntries(
      Array.from({ length: n }, (_, i) => [`user${i}`, { username: `user${i}`, status: 'online' }]),
    );
  appStore.getState().setUsername('alice');
  appStore.getState().setAllUsers({ ...users(200), bob: { username: 'bob', status: 'online' } });
  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  flushSync(() => root.render(listElement(texts)));
  const changed = [];
  for (let r = 0; r < runs; r++) {
    const next = texts.slice();
    next[500] = `zmieniona ${r}`;
    changed.push(time(() => flushSync(() => root.render(listElement(next)))));
  }
  const directory = Array.from({ length: runs }, (_, r) =>
    time(() =>
      flushSync(() =>
        appStore.getState().setAllUsers({
          ...users(200 + r),
          bob: { username: 'bob', status: 'away' },
        }),
      ),
    ),
  );
  root.unmount();
  host.remove();
  return {
    'one changed message in 1,000, to commit': median(changed),
    'a directory update under 1,000 messages, to commit': median(directory),
  };
}

const standIn = await startStandIn();
const beside = await startBeside({ exe, standIn, user: null });
const figures = new Figures();
const heap = new Figures();
try {
  console.log(`load average (1, 5, 15 min) at the start: ${loadText()}`);
  for (const side of [beside.program, beside.browser]) {
    const loaded = await side.send('Runtime.evaluate', { expression: bundle });
    if (loaded.exceptionDetails) throw new Error(JSON.stringify(loaded.exceptionDetails));
    await side.until(() => Boolean(window.__bench));
    await side.run(prepare, LIST);
  }
  const listName = (kind) => `a list of ${LIST} message texts, click -> drawn, ${kind}`;
  for (let r = 0; r < Math.max(3, Math.ceil(runs / 3)); r++) {
    for (const side of beside.sides(r)) {
      const { ms } = await side.clickToFrame(
        '#bench-draw',
        (n) => window.__bench.listDrawn(n),
        LIST,
      );
      figures.add(listName(r === 0 ? 'cold (first time)' : 'warm'), side.name, ms);
    }
  }
  for (const side of beside.sides(1)) {
    await side.run(() => window.__bench.unmountList());
    const empty = await side.memory();
    await side.clickToFrame('#bench-draw', (n) => window.__bench.listDrawn(n), LIST);
    const drawn = await side.memory();
    heap.add(
      `JS heap of the list over the page without it`,
      side.name,
      drawn.heapMB - empty.heapMB,
    );
    for (const [name, value] of Object.entries(await side.run(parsing, runs))) {
      figures.add(name, side.name, value);
    }
    await side.run(() => window.__bench.unmountList());
    for (const [name, value] of Object.entries(await side.run(updates, runs))) {
      figures.add(name, side.name, value);
    }
  }
  figures.print();
  heap.print({ unit: 'MB' });
  const list = figures.rows.get(listName('warm'));
  console.log(
    `  the list in the program, warm: ${median(list.program).toFixed(0)} ms (a reference: the chat draws at most its window)`,
  );
  console.log(`load average (1, 5, 15 min) at the end: ${loadText()}`);
} finally {
  await beside.close();
  await standIn.close();
}
