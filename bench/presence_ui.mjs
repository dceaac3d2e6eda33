// Presence and the user panel in the real program under Xvfb beside headless Debian Chromium
// showing the same built interface, both signed in as bob on one stand-in:
// - directory updates, which the server sends whole on every presence change, with 100, 1,000
//   and 5,000 members: one member's change, sent to one page and then to the other (the order
//   alternating by round, so that neither waits behind the other's work or goes first always),
//   the same update to each (its size and the rows drawn are checked equal and printed): the
//   page thread's whole busy time from before the message arrives to the frame after the change
//   shows (every task: the message's own, its parse included, the apply, whether a frame or the
//   fallback timer runs it, React's render, style and layout), the time from the send to that
//   frame, and in rounds of their own the longest gap between frames and the longest task
//   around it; the first change at each size is cold, the rest warm; the same for a message of
//   the same update that nothing listens to (Socket.IO's parse alone); then the same 5,000-member
//   update in the program's engine alone (bench/tools/engine_page.cpp, the program ended) beside
//   Chromium again, the engine's own share;
//   and a burst of changes, 100 a second at up to 1,000 members and 10 a second at 5,000, for
//   10 s: how far behind the page falls, the longest frame gap and task, the CPU of the page's
//   process; and the members column's draw, from the click on the guild to the next frame;
// - 1,000 mouse moves: React commits (goal 0); settings tab switches, click to the next frame;
//   200 open/close cycles of the settings window and the panel menus: heap growth after garbage
//   collection (goal < 1 MB) and event listeners (goal: back to the start).
//
//   node bench/presence_ui.mjs [build/kolvane] [rounds]   (inside a network namespace:
//   sh tests/own_network.sh node bench/presence_ui.mjs build/kolvane 5; SIZES=5000 for one size)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { cpuSeconds, median } from './process_tree.mjs';
import { AFTER_NEXT_FRAME, engineInstead, machineLoad, openSides } from './sides.mjs';
import { watchSocketFrames } from '../ui/e2e/socketFrames.mjs';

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
 * keeps the window's mouse-move listeners, notes the size of each WebSocket message (to check
 * that both sides got the same) and tells a waiting probe when the bench's unheard message came.
 */
const INSTRUMENT = `(() => {
  window.__commits = 0;
  // While __rendered is a map, each commit adds the components that rendered in it, by name:
  // new fibers, and those React marked PerformedWork, walking only into children made anew (a
  // subtree that bailed out keeps its old fibers, and their old marks).
  window.__rendered = null;
  const countRendered = (fiber) => {
    for (let f = fiber; f; f = f.sibling) {
      const type = f.type && (f.type.type ?? f.type.render ?? f.type);
      if (typeof type === 'function' && (f.alternate === null || (f.flags & 1) === 1)) {
        const name = type.displayName || type.name || '?';
        window.__rendered[name] = (window.__rendered[name] ?? 0) + 1;
      }
      if (f.child && (f.alternate === null || f.child !== f.alternate.child)) countRendered(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true, isDisabled: false, renderers: new Map(), inject: () => 1,
    checkDCE: () => {},
    onCommitFiberRoot: (id, root) => {
      window.__commits += 1;
      if (window.__rendered) countRendered(root.current.child);
    },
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
  window.__messages = {};
  window.__counts = {};
  (${watchSocketFrames})((data) => {
    const kind = typeof data === 'string' ? /^42\\["([^"]*)"/.exec(data)?.[1] : undefined;
    if (!kind) return;
    window.__messages[kind] = data.length;
    window.__counts[kind] = (window.__counts[kind] ?? 0) + 1;
    if (kind === 'bench-parse') window.__heard?.();
  });
})()`;

const ROW = `.online-sidebar .user-item[data-username="${WATCHED}"] .person-row-sub`;

/**
 * Page script: arms a probe that resolves once the watched row reads `text`, with the time of the
 * next frame after (page clock and epoch), the update message's size and the rows drawn. It
 * watches by mutations, not by frames, so that it adds no task of its own while the page works;
 * with `frames`, it also notes the longest gap between frames and the longest task from now to
 * that frame (a frame loop of its own, so those rounds are not the busy-time ones).
 */
const ARM = (text, frames) => `(() => {
  const w = (window.__watch = {});
  const row = () => document.querySelector(${JSON.stringify(ROW)});
  let longestGap = 0;
  let longestTask = 0;
  let looping = ${frames};
  let tasks;
  if (looping) {
    tasks = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longestTask = Math.max(longestTask, e.duration);
    });
    tasks.observe({ type: 'longtask' });
    let last = null;
    const frame = (t) => {
      if (last !== null) longestGap = Math.max(longestGap, t - last);
      last = t;
      if (looping) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }
  w.done = new Promise((resolve) => {
    const finish = async () => {
      observer.disconnect();
      const at = await ${AFTER_NEXT_FRAME};
      looping = false;
      if (tasks) {
        for (const e of tasks.takeRecords()) longestTask = Math.max(longestTask, e.duration);
        tasks.disconnect();
      }
      resolve({
        at: performance.timeOrigin + at,
        bytes: window.__messages['global-room-update'],
        rows: document.querySelectorAll('.online-sidebar .user-item').length,
        longestGap,
        longestTask,
      });
    };
    const observer = new MutationObserver(() => {
      if (row()?.textContent === ${JSON.stringify(text)}) finish();
    });
    observer.observe(document.querySelector('.online-sidebar') ?? document.body, {
      subtree: true, childList: true, characterData: true,
    });
  });
  return true;
})()`;

/** Page script: arms a probe that resolves at the frame after the unheard message came. */
const ARM_UNHEARD = `(() => {
  window.__watch = {
    done: new Promise((resolve) => {
      window.__heard = async () => {
        window.__heard = undefined;
        await ${AFTER_NEXT_FRAME};
        resolve({ bytes: window.__messages['bench-parse'] });
      };
    }),
  };
  return true;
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
    const now = document.querySelector(${JSON.stringify(ROW)})?.textContent;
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
const ratio = (a, b) => (a / b).toFixed(2);

const standIn = await startStandIn();
standIn.guilds.seed({
  users: [{ username: WATCHED, status: 'online', customText: 'start' }],
});
const sides = await openSides({
  standIn,
  exe,
  username: 'bob',
  initScripts: [INSTRUMENT],
});
const both = [sides.chromium, sides.program];
const keyOf = (side) => (side === sides.chromium ? 'chromium' : 'program');
/** Both sides, the order alternating by round. */
const inTurn = (round, pair = both) => (round % 2 === 0 ? pair : [...pair].reverse());
console.log(`windows of ${sides.size.width} x ${sides.size.height}; ${machineLoad()}`);

/**
 * The stand-in's connection of a side: Debian Chromium's page says it is headless; the program's
 * and the engine alone's are Qt WebEngine (never both open at once).
 */
function socketOf(side) {
  const headless = side === sides.chromium;
  for (const s of standIn.io.of('/').sockets.values()) {
    const agent = s.handshake.headers['user-agent'] ?? '';
    if (s.data.username === 'bob' && agent.includes('HeadlessChrome') === headless) return s;
  }
  throw new Error(`no connection of ${side.name}`);
}

let seq = 0;
/**
 * One change of the watched member sent to each side in turn (the same update, made from the
 * same directory): per side its page thread's busy time from before the send to the frame after
 * the change shows, the time from the send to that frame, the update's size and the rows drawn.
 */
async function change(round, pair = both, { frames = false } = {}) {
  const text = `c${++seq}`;
  standIn.directory.users.get(WATCHED).customText = text;
  const out = {};
  for (const side of inTurn(round, pair)) {
    await side.evaluate(ARM(text, frames));
    const before = await side.taskMs();
    const sent = now();
    standIn.chat.sendRoomUpdate(socketOf(side), 'bob');
    const got = await side.evaluate('window.__watch.done');
    out[keyOf(side)] = {
      ...got,
      busy: (await side.taskMs()) - before,
      lag: got.at - sent,
    };
  }
  return out;
}

/** The same update as a message nothing listens to: the page thread's busy time per side. */
async function unheard(round, pair = both) {
  const payload = standIn.directory.roomUpdateFor('bob');
  const out = {};
  for (const side of inTurn(round, pair)) {
    await side.evaluate(ARM_UNHEARD);
    const before = await side.taskMs();
    socketOf(side).emit('bench-parse', payload);
    const got = await side.evaluate('window.__watch.done');
    out[keyOf(side)] = { ...got, busy: (await side.taskMs()) - before };
  }
  return out;
}

/** Checks that in every round each side got the same update and drew as many rows. */
function sameWork(rounds, keys) {
  const work = (r, k) => `${r[k].bytes} characters, ${r[k].rows} rows`;
  for (const r of rounds) {
    const kinds = new Set(keys.map((k) => work(r, k)));
    if (kinds.size !== 1)
      throw new Error(`the sides did different work: ${[...kinds].join(' / ')}`);
  }
  const all = [...new Set(rounds.map((r) => work(r, keys[0])))];
  return (
    `equal work checked: in each of ${rounds.length} rounds ${keys.join(' and ')} got the same ` +
    `update and drew the same rows (${all.join('; ')})`
  );
}

/** Cold (the first round) and warm (the median of the rest) busy times of `rounds`. */
function busyLine(rounds, key, label) {
  const busy = rounds.map((r) => r[key].busy);
  return (
    `${label}: page thread busy per update cold ${ms(busy[0])}, warm median ` +
    `${ms(median(busy.slice(1)))} (${list(busy.slice(1))})`
  );
}

const warm = (rounds, key, field = 'busy') => median(rounds.slice(1).map((r) => r[key][field]));

try {
  // What a person does on the panel, at the smallest directory.
  await panelFigures();

  let largest;
  for (const members of SIZES) {
    const updates = () =>
      Promise.all(both.map((side) => side.evaluate("window.__counts['global-room-update'] ?? 0")));
    const counts = await updates();
    standIn.guilds.seed({ users: members });
    const total = standIn.directory.users.size;
    const bytes = Buffer.byteLength(JSON.stringify(standIn.directory.roomUpdateFor('bob')));
    console.log(
      `\n${total} users (${members} seeded), one directory update ${(bytes / 1024 / 1024).toFixed(2)} MiB; ${machineLoad()}`,
    );
    // Both have the seeded directory, and have drawn it, before the first (cold) change.
    await Promise.all(
      both.map((side, i) =>
        side.waitFor(`(window.__counts['global-room-update'] ?? 0) > ${counts[i]} &&
          document.querySelector(${JSON.stringify(ROW)}) !== null`),
      ),
    );
    await sleep(1000);

    // Single changes: the first cold, the rest warm; then rounds watching the frames.
    const rounds = [];
    for (let r = 0; r <= ROUNDS; r++) rounds.push(await change(r));
    const frames = [];
    for (let r = 0; r < ROUNDS; r++) frames.push(await change(r, both, { frames: true }));
    const parses = [];
    for (let r = 0; r <= ROUNDS; r++) parses.push(await unheard(r));
    // The components one update draws again, counted in an update of its own.
    await Promise.all(both.map((side) => side.evaluate('(window.__rendered = {}, true)')));
    await change(0);
    const rendered = await Promise.all(
      both.map((side) =>
        side.evaluate(
          '(() => { const r = window.__rendered; window.__rendered = null; return r; })()',
        ),
      ),
    );
    console.log(`  ${sameWork([...rounds, ...frames], ['program', 'chromium'])}`);
    for (const side of both) {
      const key = keyOf(side);
      const lag = rounds.map((r) => r[key].lag);
      console.log(
        `  ${busyLine(rounds, key, side.name)}; the same message unheard (Socket.IO's parse) ` +
          `warm ${ms(warm(parses, key))}; send to the next frame after it shows: cold ` +
          `${ms(lag[0])}, warm median ${ms(median(lag.slice(1)))}; around it (rounds of their ` +
          `own): longest frame gap ${ms(Math.max(...frames.map((f) => f[key].longestGap)))}, ` +
          `longest task ${ms(Math.max(...frames.map((f) => f[key].longestTask)))}`,
      );
    }
    both.forEach((side, i) => {
      const r = Object.entries(rendered[i]).sort((a, b) => b[1] - a[1]);
      console.log(
        `  ${side.name}: one update drew ${r.reduce((a, [, n]) => a + n, 0)} components again: ` +
          r.map(([name, n]) => `${name} ${n}`).join(', '),
      );
    });
    console.log(
      `  program / Chromium, page thread busy per update: cold ` +
        `${ratio(rounds[0].program.busy, rounds[0].chromium.busy)}, warm ` +
        `${ratio(warm(rounds, 'program'), warm(rounds, 'chromium'))} (goal <= 1.25 at 5,000, ` +
        `frames around it < 50 ms); ${machineLoad()}`,
    );
    largest = rounds;

    // The members column: from the click on the guild to the next frame after its rows show.
    const column = { chromium: [], program: [] };
    for (let r = 0; r < ROUNDS; r++) {
      for (const side of inTurn(r)) {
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
        column[keyOf(side)].push(done - started);
      }
    }

    // A burst of changes, sent to both at once.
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
      const key = keyOf(side);
      const b = bursts[i];
      const burstLags = b.seen
        .filter(([text]) => sentAt.has(text))
        .map(([text, at]) => at - sentAt.get(text));
      const cpu =
        (cpuAfter[i].reduce((a, x) => a + x, 0) - cpuBefore[i].reduce((a, x) => a + x, 0)) /
        elapsed;
      console.log(
        `  ${side.name}: members column drawn ${ms(median(column[key]))} (${list(column[key])}); ` +
          `${rate} changes a second for ${BURST_SECONDS} s (the stand-in sent ` +
          `${sentRate.toFixed(0)} a second): ${burstLags.length} of ${count} ` +
          `drawn, behind by median ${ms(median(burstLags))}, at the end ${ms(burstLags.at(-1))}, ` +
          `most ${ms(Math.max(...burstLags))}; longest frame gap ${ms(b.longestGap)} ` +
          `(goal < 50), longest task ${ms(b.longestTask)}; page process CPU ` +
          `${(cpu * 100).toFixed(0)} % of a core`,
      );
    });
  }

  // The largest update in the program's engine alone beside Chromium: the engine's own share.
  const engine = await engineInstead(sides, {
    exe,
    standIn,
    username: 'bob',
    initScripts: [INSTRUMENT],
  });
  try {
    await engine.send('Performance.enable');
    await engine.waitFor(`document.querySelector(${JSON.stringify(ROW)}) !== null &&
      window.__messages['global-room-update'] > 0`);
    await sleep(500);
    const pair = [sides.chromium, engine];
    const keyed = (r) => ({ chromium: r.chromium, engine: r.program });
    const rounds = [];
    for (let r = 0; r <= ROUNDS; r++) rounds.push(keyed(await change(r, pair)));
    console.log(
      `\nthe program's engine alone, ${standIn.directory.users.size} users: ` +
        `${sameWork(rounds, ['engine', 'chromium'])}`,
    );
    console.log(`  ${busyLine(rounds, 'engine', 'the engine alone')}`);
    console.log(`  ${busyLine(rounds, 'chromium', 'Debian Chromium')}`);
    console.log(
      `  the engine alone / Chromium: warm ${ratio(warm(rounds, 'engine'), warm(rounds, 'chromium'))}; ` +
        `the program / the engine alone (same update, earlier): ` +
        `${ratio(warm(largest, 'program'), warm(rounds, 'engine'))}; ${machineLoad()}`,
    );
  } finally {
    await engine.stop();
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
