// Presence and the user panel in the real program under Xvfb beside headless Debian Chromium
// showing the same built interface, both signed in as bob on one stand-in (so both get every
// update at the same moment):
// - directory updates, which the server sends whole on every presence change, with 100, 1,000
//   and 5,000 members: one member's change from the server's send to the next frame after his
//   row shows it, the first time (cold) and after (warm); the page-thread time of applying it
//   (before a frame), and the task of its message beside that of the same message when nothing
//   listens to it (Socket.IO's own parse, not ours);
//   and a burst of changes, 100 a second at up to 1,000 members and 10 a second at 5,000, for
//   10 s: how far behind the page falls, the longest frame gap and task, the CPU of the page's
//   process; and the members column's draw, from the click on the guild to the next frame;
// - 1,000 mouse moves: React commits (goal 0); settings tab switches, click to the next frame;
//   200 open/close cycles of the settings window and the panel menus: heap growth after garbage
//   collection (goal < 1 MB) and event listeners (goal: back to the start).
//
//   node bench/presence_ui.mjs [build/kolvane] [rounds]   (inside a network namespace)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { cpuSeconds, median } from './process_tree.mjs';
import { AFTER_NEXT_FRAME, machineLoad, openSides } from './sides.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const ROUNDS = Number(process.argv[3] ?? 5);
const SIZES = (process.env.SIZES ?? '100,1000,5000').split(',').map(Number);
const BURST_SECONDS = 10;
const burstRate = (members) => (members > 1000 ? 10 : 100);
const CYCLES = Number(process.env.CYCLES ?? 200);
const WARM_UP = 50;
const MOVES = 1000;
// The member whose row changes: seeded online, so he stands near the top of the column.
const WATCHED = 'user0001';

/**
 * Page script run before the interface: counts React commits through the developer-tools hook,
 * keeps the window's mouse-move listeners, times every WebSocket message's task (its handler and
 * the microtasks it queued, where React draws), and watches frames and long tasks.
 */
const INSTRUMENT = `(() => {
  window.__commits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true, isDisabled: false, renderers: new Map(), inject: () => 1,
    checkDCE: () => {}, onCommitFiberRoot: () => (window.__commits += 1),
    onCommitFiberUnmount: () => {}, onPostCommitFiberRoot: () => {}, onScheduleFiberRoot: () => {},
  };
  window.__moveListeners = new Set();
  const add = window.addEventListener;
  const remove = window.removeEventListener;
  window.addEventListener = function (type, listener, options) {
    if (type === 'mousemove' && typeof listener === 'function') window.__moveListeners.add(listener);
    return add.call(this, type, listener, options);
  };
  window.removeEventListener = function (type, listener, options) {
    if (type === 'mousemove') window.__moveListeners.delete(listener);
    return remove.call(this, type, listener, options);
  };
  // Directory updates are applied right before a frame: each animation-frame callback is timed
  // with the microtasks it queued (React draws in those).
  window.__rafTasks = [];
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((t) => {
    const start = performance.now();
    try { return callback(t); } finally {
      queueMicrotask(() => window.__rafTasks.push(performance.now() - start));
    }
  });
  window.__wsTasks = [];
  const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
  Object.defineProperty(WebSocket.prototype, 'onmessage', {
    configurable: true,
    get() { return onmessage.get.call(this); },
    set(handler) {
      onmessage.set.call(this, handler && function (event) {
        const start = performance.now();
        const head = typeof event.data === 'string' ? event.data.slice(0, 40) : '';
        try { return handler.call(this, event); } finally {
          queueMicrotask(() => window.__wsTasks.push({ head, ms: performance.now() - start }));
        }
      });
    },
  });
})()`;

/**
 * Page script: resolves once the watched row's second line reads `text`, with the time of the
 * next frame after and the longest animation-frame callback meanwhile (the update applied).
 */
const shown = (text) => `(async () => {
  window.__rafTasks.length = 0;
  const row = () => document.querySelector(
    '.online-sidebar .user-item[data-username="${WATCHED}"] .person-row-sub');
  while (row()?.textContent !== ${JSON.stringify(text)}) {
    await new Promise((r) => requestAnimationFrame(r));
  }
  const at = performance.timeOrigin + (await ${AFTER_NEXT_FRAME});
  return { at, apply: Math.max(0, ...window.__rafTasks) };
})()`;

/** Page script: tasks of WebSocket messages since the last call, by kind. */
const TAKE_TASKS = `(() => {
  const tasks = window.__wsTasks.splice(0);
  const of = (event) => tasks.filter((t) => t.head.startsWith('42["' + event + '"')).map((t) => t.ms);
  return { update: of('global-room-update'), parse: of('bench-parse') };
})()`;

/** Page script: records the watched row's text per frame, the frame gaps and long tasks. */
const WATCH_BURST = `(() => {
  const b = (window.__burst = { seen: [], longestGap: 0, longestTask: 0, running: true });
  let last = performance.now();
  let text = null;
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) b.longestTask = Math.max(b.longestTask, e.duration);
  });
  observer.observe({ type: 'longtask' });
  b.stop = () => { b.running = false; observer.disconnect(); };
  const frame = (t) => {
    b.longestGap = Math.max(b.longestGap, t - last);
    last = t;
    const now = document.querySelector(
      '.online-sidebar .user-item[data-username="${WATCHED}"] .person-row-sub')?.textContent;
    if (now !== text) { text = now; b.seen.push([now, performance.timeOrigin + t]); }
    if (b.running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;
})()`;

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (x) => `${x.toFixed(1)} ms`;
const list = (xs) => xs.map((x) => x.toFixed(1)).join(', ');

const standIn = await startStandIn();
standIn.guilds.seed({ users: [{ username: WATCHED, status: 'online', customText: 'start' }] });
const sides = await openSides({ standIn, exe, username: 'bob', initScripts: [INSTRUMENT] });
const both = [sides.chromium, sides.program];
console.log(`windows of ${sides.size.width} x ${sides.size.height}; ${machineLoad()}`);

let seq = 0;
/** One change of the watched member; answers each side's lag to the next frame after it shows. */
async function change() {
  const text = `c${++seq}`;
  const waits = both.map((side) => side.evaluate(shown(text)));
  await sleep(30); // both pages are watching before the server sends
  const sent = now();
  standIn.guilds.seed({ users: [{ username: WATCHED, customText: text }] });
  return (await Promise.all(waits)).map(({ at, apply }) => ({ lag: at - sent, apply }));
}

try {
  // What a person does on the panel, at the smallest directory.
  await panelFigures();

  for (const members of SIZES) {
    standIn.guilds.seed({ users: members });
    const total = standIn.directory.users.size;
    const bytes = Buffer.byteLength(JSON.stringify(standIn.directory.roomUpdateFor('bob')));
    // The first change at this size, the first of its directory's size to draw.
    const lags = [await change()];
    console.log(
      `\n${total} users (${members} seeded), one directory update ${(bytes / 1024 / 1024).toFixed(2)} MiB; ${machineLoad()}`,
    );

    // The members column: from the click on the guild to the next frame after its rows show.
    const column = { chromium: [], program: [] };
    for (let r = 0; r < ROUNDS; r++) {
      for (const side of both) {
        await side.click('.server-icon.dm-icon');
        await side.waitFor('!document.querySelector(".online-sidebar")');
        const started = await side.evaluate('performance.now()');
        await side.click('.server-icon.shield-icon');
        const done = await side.evaluate(`(async () => {
          while (!document.querySelector('.online-sidebar .user-item')) {
            await new Promise((r) => requestAnimationFrame(r));
          }
          return ${AFTER_NEXT_FRAME};
        })()`);
        column[side === sides.program ? 'program' : 'chromium'].push(done - started);
      }
    }
    await Promise.all(both.map((side) => side.evaluate(TAKE_TASKS)));

    // Warm single changes, and the same message unheard; the page thread's whole busy time too.
    const busy = async () => Promise.all(both.map((side) => side.taskMs()));
    let mark = await busy();
    for (let r = 0; r < ROUNDS; r++) lags.push(await change());
    const busyUpdates = (await busy()).map((t, i) => (t - mark[i]) / ROUNDS);
    const payload = standIn.directory.roomUpdateFor('bob');
    mark = await busy();
    for (let r = 0; r < ROUNDS; r++) {
      standIn.io.emit('bench-parse', payload);
      await sleep(30);
      await Promise.all(both.map((side) => side.evaluate(AFTER_NEXT_FRAME)));
      await sleep(50);
    }
    const busyParse = (await busy()).map((t, i) => (t - mark[i]) / ROUNDS);
    const tasks = await Promise.all(both.map((side) => side.evaluate(TAKE_TASKS)));

    // A burst of changes.
    const rate = burstRate(members);
    await Promise.all(both.map((side) => side.evaluate(WATCH_BURST)));
    const sentAt = new Map();
    const cpuBefore = both.map((side) => side.pageProcesses().map(cpuSeconds));
    const started = now();
    const count = rate * BURST_SECONDS;
    for (let i = 0; i < count; i++) {
      // Always a turn of the event loop, so what was sent leaves before the next is made.
      await sleep(Math.max(0, started + (i * 1000) / rate - now()));
      const text = `b${i}`;
      sentAt.set(text, now());
      // The stand-in's own update, made once for both (both are bob) so that it can send fast.
      standIn.directory.users.get(WATCHED).customText = text;
      standIn.io.emit('global-room-update', standIn.directory.roomUpdateFor('bob'));
    }
    const sentRate = count / ((now() - started) / 1000);
    const last = `b${count - 1}`;
    await Promise.all(
      both.map((side) =>
        side.evaluate(`(async () => {
      while (window.__burst.seen.at(-1)?.[0] !== '${last}') {
        await new Promise((r) => requestAnimationFrame(r));
      }
      return true;
    })()`),
      ),
    );
    const elapsed = (now() - started) / 1000;
    const cpuAfter = both.map((side) => side.pageProcesses().map(cpuSeconds));
    const bursts = await Promise.all(
      both.map((side) =>
        side.evaluate(
          '(() => { const b = window.__burst; b.stop(); return { seen: b.seen, longestGap: b.longestGap, longestTask: b.longestTask }; })()',
        ),
      ),
    );

    both.forEach((side, i) => {
      const key = side === sides.program ? 'program' : 'chromium';
      const own = lags.map((l) => l[i].lag);
      const applied = lags.slice(1).map((l) => l[i].apply);
      const t = tasks[i];
      const b = bursts[i];
      const burstLags = b.seen
        .filter(([text]) => sentAt.has(text))
        .map(([text, at]) => at - sentAt.get(text));
      const cpu =
        (cpuAfter[i].reduce((a, x) => a + x, 0) - cpuBefore[i].reduce((a, x) => a + x, 0)) /
        elapsed;
      console.log(
        `  ${side.name}: members column drawn ${ms(median(column[key]))} (${list(column[key])}); ` +
          `a change to the next frame after it shows: first ${ms(own[0])}, then median ` +
          `${ms(median(own.slice(1)))} (${list(own.slice(1))}); applying it before a frame ` +
          `(ours) median ${ms(median(applied))}, first ${ms(lags[0][i].apply)} (goal < 16 at ` +
          `5,000); its message's task ${ms(median(t.update))}, the same message unheard ` +
          `${ms(median(t.parse))} (Socket.IO's parse); page thread busy ${ms(busyUpdates[i])} a ` +
          `change, ${ms(busyParse[i])} an unheard message`,
      );
      console.log(
        `    ${rate} changes a second for ${BURST_SECONDS} s (the stand-in sent ` +
          `${sentRate.toFixed(0)} a second): ${burstLags.length} of ${count} ` +
          `drawn, behind by median ${ms(median(burstLags))}, at the end ${ms(burstLags.at(-1))}, ` +
          `most ${ms(Math.max(...burstLags))}; longest frame gap ${ms(b.longestGap)} ` +
          `(goal < 50), longest task ${ms(b.longestTask)}; page process CPU ` +
          `${(cpu * 100).toFixed(0)} % of a core`,
      );
    });
  }
} finally {
  await sides.close();
  await standIn.close();
}
console.log(`\n${machineLoad()}`);

/** Mouse moves, settings tab switches and open/close cycles on each side. */
async function panelFigures() {
  for (const side of both) {
    // 1,000 real mouse-move dispatches: React commits they cause.
    const commits = await side.evaluate(`(async () => {
      const before = window.__commits;
      for (let i = 0; i < ${MOVES}; i++) {
        document.body.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: i % 500 }));
      }
      await ${AFTER_NEXT_FRAME};
      return window.__commits - before;
    })()`);

    // Tab switches: click to the next frame after the tab is drawn; the first round is cold.
    await side.click('.user-controls .control-btn:nth-child(3)');
    await side.waitFor('document.querySelector(".settings-tab[data-tab]") !== null');
    const switches = await side.evaluate(`(async () => {
      const times = [];
      for (let r = 0; r < ${ROUNDS}; r++) {
        for (const tab of document.querySelectorAll('.settings-tab[data-tab]')) {
          const start = performance.now();
          tab.click();
          times.push((await ${AFTER_NEXT_FRAME}) - start);
        }
      }
      return times;
    })()`);
    const tabs = switches.length / ROUNDS;
    await side.click('.settings-content [aria-label="close"]');

    // Open/close cycles of the settings window and the three panel menus.
    const cycle = `(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const wait = async (check) => { while (!check()) await frame(); };
      const q = (s) => document.querySelector(s);
      q('.user-controls .control-btn:nth-child(3)').click();
      await wait(() => q('.settings-modal'));
      q('.settings-content [aria-label="close"]').click();
      await wait(() => !q('.settings-modal'));
      q('.user-profile-clickable').click();
      await frame();
      q('.user-profile-clickable').click();
      for (const n of [1, 2]) {
        const button = q('.user-controls .control-btn:nth-child(' + n + ')');
        for (let k = 0; k < 2; k++) {
          button.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
          await frame();
        }
      }
      return true;
    })()`;
    const metrics = async () => {
      await side.send('HeapProfiler.collectGarbage');
      await side.send('HeapProfiler.collectGarbage');
      const { metrics: got } = await side.send('Performance.getMetrics');
      return Object.fromEntries(got.map((m) => [m.name, m.value]));
    };
    await side.send('Performance.enable');
    for (let i = 0; i < WARM_UP; i++) await side.evaluate(cycle);
    const start = await metrics();
    for (let i = 0; i < CYCLES; i++) await side.evaluate(cycle);
    const end = await metrics();
    console.log(
      `${side.name}: ${MOVES} mouse moves: ${commits} commits; tab switches to the next frame: ` +
        `first ${ms(switches[0])}, first round median ${ms(median(switches.slice(0, tabs)))}, ` +
        `later median ${ms(median(switches.slice(tabs)))}, max ${ms(Math.max(...switches))}; ` +
        `${CYCLES} open/close cycles: heap ${((end.JSHeapUsedSize - start.JSHeapUsedSize) / 1024).toFixed(0)} KiB, ` +
        `listeners ${start.JSEventListeners} -> ${end.JSEventListeners}, nodes ${start.Nodes} -> ${end.Nodes}`,
    );
  }
}
