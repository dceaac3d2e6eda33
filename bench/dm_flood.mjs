// Another user's flood of conversations, in the real program under Xvfb beside headless Debian
// Chromium on the same built interface, both signed in as alice on one stand-in: bob has 5,000
// accounts (signed up earlier, strangers to alice) and each opens a direct-message room with her
// (`get-or-create-dm`, as any user may: the first through a client of its own, the rest through
// the same handler of the stand-in). By default the rooms reach her in one directory update (as
// at her next sign-in, or from a server that gathers its updates); with --one-by-one the
// stand-in tells her of each room as it makes it, a whole directory each time, as it answers
// requests that all came at once. For each side, from the send until 3 s after the last update
// came: the longest gap between frames, the longest task, the longest round trip of a message
// from the page to itself (what any answer waits for); the renderer's memory before and after
// (after garbage collection); then opening the direct messages: click to the next frame, with the
// longest gap and task. --in-dms: alice looks at her direct messages meanwhile.
//
//   sh tests/own_network.sh node bench/dm_flood.mjs [build/kolvane] [rooms] [--one-by-one] [--in-dms]
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { sessionClient } from '../tests/server/testClients.js';
import { memoryKiB } from './process_tree.mjs';
import { AFTER_NEXT_FRAME, COUNT_UPDATES, machineLoad, openSides } from './sides.mjs';

const [exeArg, roomsArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const exe = resolve(exeArg ?? 'build/kolvane');
const ROOMS = Number(roomsArg ?? 5000);
// How long the pages are watched after the update came: it is applied before a frame within
// 100 ms; the rest is React's render and the frames after.
const WATCH_MS = 3000;
// With --one-by-one the server tells alice of each room as it makes it (a whole directory each),
// as it answers requests that all came at once; without, the rooms come in one update.
const oneByOne = process.argv.includes('--one-by-one');

/**
 * Page script: from now until `WATCH_MS` after the next directory update came, the longest gap
 * between frames, the longest task and the longest round trip of a paced message to itself.
 */
const WATCH = (expected) => `(async () => {
  const start = window.__updates;
  let longestGap = 0;
  let longestTask = 0;
  let longestPing = 0;
  let last = null;
  let running = true;
  const tasks = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longestTask = Math.max(longestTask, e.duration);
  });
  tasks.observe({ type: 'longtask' });
  const frame = (t) => {
    if (last !== null) longestGap = Math.max(longestGap, t - last);
    last = t;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const ping = (async () => {
    while (running) {
      const t = performance.now();
      await new Promise((r) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = r;
        channel.port2.postMessage(0);
      });
      longestPing = Math.max(longestPing, performance.now() - t);
      await new Promise((r) => setTimeout(r, 4));
    }
  })();
  window.__watchReady = true;
  while (window.__updates === start) await new Promise((r) => setTimeout(r, 5));
  const came = performance.now();
  while (window.__updates - start < ${expected}) await new Promise((r) => setTimeout(r, 5));
  const lastCame = performance.now();
  await new Promise((r) => setTimeout(r, ${WATCH_MS}));
  running = false;
  await ping;
  for (const e of tasks.takeRecords()) longestTask = Math.max(longestTask, e.duration);
  tasks.disconnect();
  return {
    came: performance.timeOrigin + came,
    last: performance.timeOrigin + lastCame,
    longestGap,
    longestTask,
    longestPing,
  };
})()`;

/** Page script: opens the direct messages; click to the next frame, longest gap and task. */
const OPEN_DMS = `(async () => {
  let longestTask = 0;
  const tasks = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longestTask = Math.max(longestTask, e.duration);
  });
  tasks.observe({ type: 'longtask' });
  let longestGap = 0;
  let last = null;
  let running = true;
  const frame = (t) => {
    if (last !== null) longestGap = Math.max(longestGap, t - last);
    last = t;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const start = performance.now();
  document.querySelector('.server-icon.dm-icon').click();
  while (!document.querySelector('.dm-sidebar')) await new Promise((r) => requestAnimationFrame(r));
  const drawn = (await ${AFTER_NEXT_FRAME}) - start;
  await new Promise((r) => setTimeout(r, 1000));
  running = false;
  for (const e of tasks.takeRecords()) longestTask = Math.max(longestTask, e.duration);
  tasks.disconnect();
  return { drawn, longestGap, longestTask };
})()`;

const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
const ms = (x) => `${Math.round(x)} ms`;

async function rendererMemory(side) {
  await side.send('HeapProfiler.collectGarbage');
  return memoryKiB(side.pageProcesses());
}

const standIn = await startStandIn();
const accounts = Array.from({ length: ROOMS }, (_, i) => `bob${String(i + 1).padStart(4, '0')}`);
const sides = await openSides({
  standIn,
  exe,
  username: 'alice',
  initScripts: [COUNT_UPDATES],
});
const both = [sides.chromium, sides.program];
try {
  // bob's accounts, signed up earlier: their arrival is the known 5,000-member update.
  standIn.guilds.seed({ users: accounts });
  await Promise.all(
    both.map((side) =>
      side.waitFor('document.querySelector(".online-sidebar .user-item") !== null'),
    ),
  );
  // Each account's own request, through the stand-in (as a real server answers it), for the
  // first room; the rest are made by the same handler and sent to alice together.
  const first = await sessionClient(standIn, accounts[0]);
  const { roomId } = await first.ack('get-or-create-dm', {
    targetUsername: 'alice',
  });
  first.socket.close();
  if (!roomId) throw new Error('the stand-in refused the first room');
  if (process.argv.includes('--in-dms')) {
    await Promise.all(
      both.map((side) =>
        side.evaluate("document.querySelector('.server-icon.dm-icon').click() || true"),
      ),
    );
  }
  await new Promise((r) => setTimeout(r, 2000));
  const before = await Promise.all(both.map(rendererMemory));
  console.log(
    `${standIn.directory.users.size} users; ${ROOMS} rooms with alice coming at once; ${machineLoad()}`,
  );

  const watching = both.map((side) => side.evaluate(WATCH(oneByOne ? ROOMS - 1 : 1)));
  await Promise.all(both.map((side) => side.waitFor('window.__watchReady === true')));
  const sent = performance.timeOrigin + performance.now();
  if (oneByOne) {
    // As the server answers each account's request: the room made, its two users told.
    for (const name of accounts) {
      const { room, created } = standIn.guilds.dmRoom(name, 'alice');
      if (created) standIn.guilds.notify(room.participants);
      // What was sent leaves before the next room is made.
      await new Promise((r) => setImmediate(r));
    }
  } else standIn.guilds.seed({ dmRooms: accounts.map((name) => [name, 'alice']) });
  const made = performance.timeOrigin + performance.now();
  const watched = await Promise.all(watching);
  const after = await Promise.all(both.map(rendererMemory));
  const opened = await Promise.all(both.map((side) => side.evaluate(OPEN_DMS)));
  const rooms = Object.keys(standIn.directory.roomUpdateFor('alice').dmRooms).length;
  both.forEach((side, i) => {
    const w = watched[i];
    const o = opened[i];
    console.log(
      `${side.name}: the first update came ${ms(w.came - sent)} after the stand-in began, the ` +
        `last ${ms(w.last - sent)} after (the stand-in was done in ${ms(made - sent)}); from then on: longest frame gap ${ms(w.longestGap)}, longest task ` +
        `${ms(w.longestTask)}, a message to itself answered in ${ms(w.longestPing)} at most; ` +
        `renderer PSS ${mib(before[i].pss)} -> ${mib(after[i].pss)}, USS ${mib(before[i].uss)} -> ` +
        `${mib(after[i].uss)}; the direct messages opened in ${ms(o.drawn)} (longest frame gap ` +
        `${ms(o.longestGap)}, longest task ${ms(o.longestTask)})`,
    );
  });
  console.log(`alice's rooms: ${rooms}; ${machineLoad()}`);
} finally {
  await sides.close();
  await standIn.close();
}
