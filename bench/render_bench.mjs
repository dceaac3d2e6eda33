// Message rendering in headless Debian Chromium, on the production build of the rendering page
// (ui/render-test.html, built into test-output/ui-render): parsing, the slow families, a 1 MB
// markdown file, a 1,000-message list (a tenth of them with a code block), one changed message, a
// directory update, and the heap. The load average is printed with the figures.
//   node bench/render_bench.mjs [runs]
import { loadavg } from 'node:os';
import { openChromiumBrowser } from '../ui/scripts/chromium.mjs';
import { buildRenderPage } from '../ui/e2e/renderPage.mjs';
import { serveFolder } from '../ui/e2e/serveFolder.mjs';

const runs = Number(process.argv[2] ?? 15);

const site = await serveFolder(buildRenderPage());
const load = () =>
  loadavg()
    .map((x) => x.toFixed(1))
    .join(' ');
console.log(`load average (1, 5, 15 min) at the start: ${load()}`);
const browser = await openChromiumBrowser({
  args: ['--js-flags=--expose-gc', '--enable-precise-memory-info'],
});

try {
  const page = await (await browser.newContext()).newPage();
  await page.addInitScript(() => {
    // A host that knows no page: previews fail at once and quietly.
    window.__KOLVANE__ = {
      invoke: async () => null,
      listen: async () => () => {},
    };
  });
  await page.goto(`${site.url}/render-test.html?view=bench`);
  await page.waitForFunction(() => window.__bench);

  const results = await page.evaluate(async (runs) => {
    const { MarkdownRenderer, slowFamilies, listElement, flushSync, createRoot, appStore } =
      window.__bench;
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const time = (fn) => {
      const t0 = performance.now();
      fn();
      return performance.now() - t0;
    };
    const repeat = (fn) => {
      fn(); // warm-up
      return median(Array.from({ length: runs }, () => time(fn)));
    };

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
    const typical = Array.from({ length: 1000 }, (_, i) => `${samples[i % samples.length]} ${i}`);
    const renderer = new MarkdownRenderer();
    const out = {};
    out.parse1000 = repeat(() => typical.forEach((t) => renderer.parse(t)));
    out.families = Object.fromEntries(
      slowFamilies.map((f) => [f.name, repeat(() => renderer.parse(f.text))]),
    );
    const lines = [];
    for (let size = 0, i = 0; size < 1024 * 1024; i++) {
      const line = samples[i % samples.length].replace(/\n/g, ' ');
      lines.push(i % 50 === 0 ? `## Rozdział ${i}` : line);
      size += line.length + 1;
    }
    const megabyte = lines.join('\n');
    out.markdown1MB = median(Array.from({ length: 3 }, () => time(() => renderer.parse(megabyte))));

    // A 1,000-message list: first render, one changed message, a directory update.
    const host = document.createElement('div');
    document.body.append(host);
    const users = (n) =>
      Object.fromEntries(
        Array.from({ length: n }, (_, i) => [
          `user${i}`,
          { username: `user${i}`, status: 'online' },
        ]),
      );
    appStore.getState().setUsername('alice');
    appStore.getState().setAllUsers({
      ...users(200),
      bob: { username: 'bob', status: 'online' },
    });
    const mount = () => {
      const root = createRoot(host);
      const first = time(() => flushSync(() => root.render(listElement(typical))));
      return { root, first };
    };
    const firstRenders = [];
    for (let r = 0; r < 5; r++) {
      const { root, first } = mount();
      firstRenders.push(first);
      root.unmount();
    }
    out.list1000 = median(firstRenders);
    const { root } = mount();
    const changed = [];
    for (let r = 0; r < runs; r++) {
      const texts = typical.slice();
      texts[500] = `zmieniona ${r}`;
      changed.push(time(() => flushSync(() => root.render(listElement(texts)))));
    }
    out.oneChanged = median(changed);
    out.directoryUpdate = median(
      Array.from({ length: runs }, (_, r) =>
        time(() =>
          flushSync(() =>
            appStore.getState().setAllUsers({
              ...users(200 + r),
              bob: { username: 'bob', status: 'away' },
            }),
          ),
        ),
      ),
    );
    root.unmount();

    window.__benchTexts = typical;
    return out;
  }, runs);

  // Heap: an empty page, the mounted list, and the list again after 20 more mounts; the garbage
  // is collected through DevTools, which collects everything unreachable.
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return page.evaluate(() => performance.memory.usedJSHeapSize / 1024 / 1024);
  };
  const mountList = (times, keep) =>
    page.evaluate(
      ([times, keep]) => {
        const { listElement, flushSync, createRoot } = window.__bench;
        window.__benchRoot?.unmount();
        window.__benchRoot = null;
        const host = document.body.appendChild(document.createElement('div'));
        for (let r = 0; r < times; r++) {
          const root = createRoot(host);
          flushSync(() => root.render(listElement(window.__benchTexts)));
          if (keep && r === times - 1) window.__benchRoot = root;
          else root.unmount();
        }
      },
      [times, keep],
    );
  await mountList(0, false);
  const empty = await heap();
  await mountList(1, true);
  const mounted = await heap();
  await mountList(20, true);
  const after20 = await heap();
  results.heap = { overEmpty: mounted - empty, growth: after20 - mounted };

  const goal = (name, value, limit, unit = 'ms') =>
    console.log(
      `${name.padEnd(34)} ${value.toFixed(2).padStart(9)} ${unit}  (goal < ${limit} ${unit}: ${value < limit ? 'met' : 'NOT met'})`,
    );
  goal('parse 1,000 typical messages', results.parse1000, 25);
  for (const [name, ms] of Object.entries(results.families)) goal(`slow family: ${name}`, ms, 20);
  goal('parse a 1 MB markdown file', results.markdown1MB, 1000);
  goal('render a 1,000-message list', results.list1000, 150);
  goal('one changed message', results.oneChanged, 5);
  goal('a directory update', results.directoryUpdate, 100);
  goal('heap of the list over an empty page', results.heap.overEmpty, 25, 'MB');
  goal('heap growth over 20 re-mounts', results.heap.growth, 1, 'MB');
  console.log(`load average (1, 5, 15 min) at the end: ${load()}`);
} finally {
  await browser.close();
  site.server.close();
}
