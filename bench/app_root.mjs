// Figures of the interface's root in headless Debian Chromium, against the stand-in chat server
// and the built interface (ui/dist):
// - login-success to the main layout painted (page reloads, each signing in by session);
// - resizer moves with 1,000 rows in the chat column, and React commits during the drag;
// - mouse-overs across 1,000 tooltip elements; a burst of 1,000 toasts;
// - the JS heap after garbage collection, before and after a long run of all of them.
//
//   node bench/app_root.mjs [reloads]      (run inside the network namespace of the worktree)
import { rootHostAnswers, startE2E } from '../ui/e2e/harness.mjs';
import { watchSocketFrames } from '../ui/e2e/socketFrames.mjs';

const reloads = Number(process.argv[2] ?? 20);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) * p)];
const fixed = (x) => x.toFixed(3);

/**
 * Before the interface loads: notes when `login-success` arrives (over polling or WebSocket),
 * when the layout is first painted after it, and counts React's commits through the hook that
 * React's developer tools use.
 */
function instrument(watchFrames) {
  window.__commits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    onCommitFiberRoot: () => (window.__commits += 1),
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    checkDCE: () => {},
  };
  const seen = (text) => {
    if (window.__loginAt === undefined && String(text).includes('"login-success"')) {
      window.__loginAt = performance.now();
    }
  };
  watchFrames(seen);
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (...args) {
    this.addEventListener(
      'readystatechange',
      () => this.readyState === 4 && seen(this.responseText),
    );
    return open.apply(this, args);
  };
  new MutationObserver((_, observer) => {
    if (!document.querySelector('.app-container')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__paintedAt = performance.now())));
  }).observe(document, { subtree: true, childList: true });
}

const e2e = await startE2E();
try {
  const page = await e2e.client('alice', {
    initScripts: [
      [rootHostAnswers, 'BE:BE:BE:BE:BE:BE'],
      [`(${instrument})(${watchSocketFrames});`],
    ],
  });
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };

  const toLayout = [];
  for (let i = 0; i < reloads; i++) {
    if (i > 0) await page.reload();
    await page.waitForFunction(() => window.__paintedAt !== undefined);
    toLayout.push(await page.evaluate(() => window.__paintedAt - window.__loginAt));
  }

  await page.evaluate(() => {
    const box = document.createElement('div');
    Object.assign(box.style, {
      position: 'fixed',
      left: '0',
      top: '40px',
      zIndex: 5,
    });
    for (let i = 0; i < 1000; i++) {
      const el = document.createElement('span');
      el.dataset.tooltip = `Podpowiedź ${i}`;
      el.dataset.position = ['top', 'bottom', 'left', 'right', 'top-right', 'cursor'][i % 6];
      el.textContent = '·';
      box.append(el);
    }
    document.body.append(box);
    window.__tooltipBox = box;
  });

  // A long session's worth of all of it.
  const longRun = async (rounds) => {
    for (let round = 0; round < rounds; round++) {
      await page.evaluate(async () => {
        for (let i = 0; i < 1000; i++) {
          window.dispatchEvent(new CustomEvent('show-toast', { detail: `Toast ${i}` }));
          const el = window.__tooltipBox.children[i];
          el.dispatchEvent(
            new MouseEvent('mouseover', {
              bubbles: true,
              clientX: 5,
              clientY: 45,
            }),
          );
          if (i % 100 === 0) await new Promise((r) => requestAnimationFrame(r));
        }
      });
    }
    for (let i = 0; i < rounds * 20; i++) {
      await page.evaluate((p) => window.__emitHostEvent('view_preset_changed', p), i % 5);
    }
    await page.evaluate(() => window.__emitHostEvent('view_preset_changed', 0));
    await page.waitForFunction(() => document.querySelector('.sidebar-resizer') !== null);
    for (let i = 0; i < rounds * 10; i++) await drag(5);
    await page.evaluate(() => window.dispatchEvent(new Event('hide-tooltip')));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 3500)));
  };

  // In the page: the work of each move (the handler and the layout it causes).
  const drag = (moves, withLayout = true) =>
    page.evaluate(
      ([count, layout]) => {
        const resizer = document.querySelector('.sidebar-resizer');
        const r = resizer.getBoundingClientRect();
        const at = (type, x) =>
          new MouseEvent(type, {
            bubbles: true,
            cancelable: true,
            clientX: x,
            clientY: 300,
          });
        resizer.dispatchEvent(at('mousedown', r.left));
        const commits = window.__commits;
        const times = [];
        for (let i = 0; i < count; i++) {
          const t0 = performance.now();
          window.dispatchEvent(at('mousemove', 150 + ((i * 7) % 400)));
          if (layout) document.querySelector('.chat-area').getBoundingClientRect();
          times.push(performance.now() - t0);
        }
        const during = window.__commits - commits;
        window.dispatchEvent(at('mouseup', 300));
        return { times, during };
      },
      [moves, withLayout],
    );
  // Warm up first: code compiled on first use is not a leak.
  await longRun(1);
  const startHeap = await heap();

  // The chat column holds 1,000 rows, as a long conversation would (the
  // presets of the warm-up drew the column anew, so they come now).
  await page.evaluate(() => {
    const list = document.createElement('div');
    list.className = 'chat-messages';
    for (let i = 0; i < 1000; i++) {
      const row = document.createElement('div');
      row.className = 'message';
      row.textContent = `Wiadomość numer ${i}: zażółć gęślą jaźń`;
      list.append(row);
    }
    document.querySelector('.chat-area').append(list);
  });
  const moves = await drag(500);
  const handlerOnly = await drag(500, false);

  const hover = await page.evaluate(() => {
    const targets = [...window.__tooltipBox.children];
    const batches = [];
    for (let b = 0; b < 100; b++) {
      const t0 = performance.now();
      for (let i = 0; i < 100; i++) {
        const el = targets[(b * 100 + i * 13) % targets.length];
        el.dispatchEvent(
          new MouseEvent('mouseover', {
            bubbles: true,
            clientX: 5,
            clientY: 45,
          }),
        );
      }
      batches.push((performance.now() - t0) / 100);
    }
    return batches;
  });

  const burst = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        for (let i = 0; i < 1000; i++) {
          window.dispatchEvent(new CustomEvent('show-toast', { detail: `Toast ${i}: 42%` }));
        }
        requestAnimationFrame(() => resolve(performance.now() - t0));
      }),
  );

  await longRun(10);
  const endHeap = await heap();
  await longRun(10);
  const againHeap = await heap();

  console.log(
    `login-success to layout painted (${reloads} reloads): median ${fixed(median(toLayout))} ms, max ${fixed(Math.max(...toLayout))} ms (goal: median <= 50 ms)`,
  );
  console.log(
    `resizer move with 1,000 chat rows: median ${fixed(median(moves.times))} ms, p95 ${fixed(percentile(moves.times, 0.95))} ms (goal: p95 <= 4 ms); React commits during the drag: ${moves.during} (goal: 0)`,
  );
  console.log(
    `  the move's own script (no layout forced): median ${fixed(median(handlerOnly.times))} ms, p95 ${fixed(percentile(handlerOnly.times, 0.95))} ms`,
  );
  console.log(
    `mouse-over across 1,000 tooltip elements: median ${fixed(median(hover))} ms each (batches of 100; goal <= 0.05 ms)`,
  );
  console.log(`1,000 toasts in a burst, to the next frame: ${fixed(burst)} ms (goal <= 50 ms)`);
  console.log(
    `JS heap after GC: ${(startHeap / 1048576).toFixed(2)} MiB before, ${(endHeap / 1048576).toFixed(2)} MiB after 10,000 toasts, 10,000 tooltips, 200 presets, 100 drags: ${((endHeap - startHeap) / 1048576).toFixed(3)} MiB (goal: within 1 MiB); as many again: ${((againHeap - endHeap) / 1048576).toFixed(3)} MiB more`,
  );
} finally {
  await e2e.close();
}
