// Figures of the user panel, the settings window and idleness in headless Debian Chromium, signed
// in against the stand-in with the built interface:
// - 1,000 mouse moves: React commits (goal 0) and the time to handle them all (goal < 2 ms);
// - settings tab switches: time from the click to the new tab laid out (goal p95 < 16 ms);
// - 200 open/close cycles of the settings window and the three panel menus: heap growth after
//   garbage collection (goal < 1 MB) and event listeners (goal: back to the start).
//
//   node bench/presence_ui.mjs        (builds ui/dist first when it is missing)
import { startE2E } from '../ui/e2e/harness.mjs';

const MOVES = 1000;
const MOVE_RUNS = 30;
const SWITCH_ROUNDS = 20;
const CYCLES = Number(process.env.CYCLES ?? 200);
const WARM_UP = 100;

/**
 * Counts React commits through the developer-tools hook React looks for at start, and keeps the
 * mouse-move listeners the page puts on the window.
 */
function instrument() {
  window.__commits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onCommitFiberRoot: () => (window.__commits += 1),
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onScheduleFiberRoot: () => {},
  };
  window.__moveListeners = new Set();
  const add = window.addEventListener;
  const remove = window.removeEventListener;
  window.addEventListener = function (type, listener, options) {
    if (type === 'mousemove' && typeof listener === 'function')
      window.__moveListeners.add(listener);
    return add.call(this, type, listener, options);
  };
  window.removeEventListener = function (type, listener, options) {
    if (type === 'mousemove') window.__moveListeners.delete(listener);
    return remove.call(this, type, listener, options);
  };
}

const percentile = (xs, p) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const e2e = await startE2E();
try {
  const page = await e2e.client('alice', { initScripts: [[instrument]] });
  await page.locator('.user-panel-wrapper').waitFor();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics: list } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(list.map((m) => [m.name, m.value]));
  };

  // Mouse moves: the page's own listeners run for 1,000 moves (best of several runs on a busy
  // machine), then 1,000 real dispatches to count commits. The browser's cost of making and
  // dispatching an event is reported beside, as the whole dispatch.
  const moves = await page.evaluate(
    ({ n, runs }) => {
      // Timers here are coarse (0.1 ms): the listeners run 100 times as often and are scaled.
      const SCALE = 100;
      const listeners = [...window.__moveListeners];
      const event = new MouseEvent('mousemove', { bubbles: true, clientX: 120, clientY: 200 });
      const handlers = [];
      const whole = [];
      for (let r = 0; r < runs; r++) {
        let start = performance.now();
        for (let i = 0; i < n * SCALE; i++) for (const l of listeners) l.call(window, event);
        handlers.push((performance.now() - start) / SCALE);
        start = performance.now();
        for (let i = 0; i < n; i++) {
          document.body.dispatchEvent(
            new MouseEvent('mousemove', { bubbles: true, clientX: 100 + (i % 50), clientY: 200 }),
          );
        }
        whole.push(performance.now() - start);
      }
      const before = window.__commits;
      for (let i = 0; i < n; i++) {
        document.body.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: i }));
      }
      return new Promise((resolve) =>
        requestAnimationFrame(() =>
          resolve({
            listeners: listeners.length,
            ms: Math.min(...handlers),
            whole: Math.min(...whole),
            commits: window.__commits - before,
          }),
        ),
      );
    },
    { n: MOVES, runs: MOVE_RUNS },
  );

  // Tab switches.
  await page.locator('.user-controls .control-btn').nth(2).click();
  const switches = await page.evaluate(async (rounds) => {
    const tabs = [...document.querySelectorAll('.settings-tab[data-tab]')];
    const content = document.querySelector('.settings-content');
    const times = [];
    for (let r = 0; r < rounds; r++) {
      for (const tab of tabs) {
        const start = performance.now();
        tab.click();
        void content.offsetHeight; // the new tab laid out
        times.push(performance.now() - start);
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    }
    return times;
  }, SWITCH_ROUNDS);
  await page.locator('.settings-content [aria-label="close"]').click();

  // Open/close cycles.
  const cycle = async () => {
    await page.locator('.user-controls .control-btn').nth(2).click();
    await page.locator('.settings-modal').waitFor();
    await page.locator('.settings-content [aria-label="close"]').click();
    await page.locator('.user-profile-clickable').click();
    await page.locator('.user-profile-clickable').click();
    for (const n of [0, 1]) {
      const button = page.locator('.user-controls .control-btn').nth(n);
      await button.click({ button: 'right' });
      await button.click({ button: 'right' });
    }
  };
  // Warm up until the engine has compiled and tuned what the cycle runs: its one-time growth is
  // no leak.
  for (let i = 0; i < WARM_UP; i++) await cycle();
  const start = await metrics();
  for (let i = 0; i < CYCLES; i++) await cycle();
  const end = await metrics();
  const heapKiB = (end.JSHeapUsedSize - start.JSHeapUsedSize) / 1024;

  console.log(
    `mouse moves: ${moves.listeners} window listeners, ${moves.ms.toFixed(2)} ms per ${MOVES} ` +
      `(best of ${MOVE_RUNS}; whole dispatch ${moves.whole.toFixed(2)} ms), ${moves.commits} commits`,
  );
  console.log(
    `tab switches: ${switches.length}, median ${percentile(switches, 0.5).toFixed(2)} ms, ` +
      `p95 ${percentile(switches, 0.95).toFixed(2)} ms, max ${Math.max(...switches).toFixed(2)} ms`,
  );
  console.log(
    `${CYCLES} cycles: heap ${heapKiB.toFixed(0)} KiB growth, listeners ` +
      `${start.JSEventListeners} -> ${end.JSEventListeners}, nodes ${start.Nodes} -> ${end.Nodes}`,
  );
  if (page.errors.length) console.log('page errors:', page.errors);
} finally {
  await e2e.close();
}
