// Long lists of people in the real program under Xvfb beside headless Debian Chromium showing the
// same built interface, both signed in as alice on one stand-in that holds 5,000 other accounts,
// each with a friend request to alice and a conversation with her that she has not read (made
// straight in the stand-in, as 5,000 accounts would have made them). Per round, on each side:
// opening the direct-message view, opening the invites page ("Zaproszenia"), a new request
// arriving while it is open (sent by bob's own Socket.IO client, seen by both sides at once),
// and leaving the page for the friends page. Each step: the time from the click (or the server's
// send) to the next frame after its result shows, the longest gap between frames and the longest
// task meanwhile, and the renderers' memory after it (PSS, and RSS as a person's task manager
// shows it). Goal on a quiet machine: every frame gap under 50 ms in the program.
//
//   node bench/people_lists.mjs [build/kolvane] [rounds] [built interface folder for Chromium]
//   (PEOPLE=5000 by default; the interface folder defaults to ui/dist)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { sessionClient, settled } from '../tests/server/testClients.js';
import { LIMIT_MS, loadText, startBeside } from './beside.mjs';
import { median, memoryKiB } from './process_tree.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const ROUNDS = Number(process.argv[3] ?? 3);
const serve = process.argv[4] ? resolve(process.argv[4]) : undefined;
const PEOPLE = Number(process.env.PEOPLE ?? 5000);
const GAP_GOAL_MS = 50;

/**
 * Page script: watches every frame until stopped, for the longest gap between two and the
 * longest task; notes the first frame in which `drawn()` holds and the time of the frame after.
 */
function watch(drawnSource) {
  const drawn = new Function(`return (${drawnSource})();`);
  const w = { gap: 0, task: 0, running: true, drawnAt: null, after: null };
  let last = performance.now();
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.task = Math.max(w.task, e.duration);
  });
  try {
    observer.observe({ type: 'longtask' });
  } catch {
    // no long-task reports in this engine
  }
  const frame = (t) => {
    w.gap = Math.max(w.gap, t - last);
    last = t;
    if (w.drawnAt !== null && w.after === null) w.after = performance.timeOrigin + t;
    if (w.drawnAt === null && drawn()) w.drawnAt = t;
    if (w.running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  w.stop = () => {
    w.running = false;
    observer.disconnect();
    return { gap: w.gap, task: w.task, after: w.after };
  };
  window.__watch = w;
  return true;
}

/** Page script: what the page's lists hold (a virtual list's height counts its rows). */
function listed() {
  const count = (page, rowSelector, rowHeight) => {
    const rows = document.querySelector(`${page} .virtual-rows`);
    if (rows) return Math.round(parseFloat(rows.style.height) / rowHeight);
    return document.querySelectorAll(`${page} ${rowSelector}`).length;
  };
  return {
    requests: document.querySelector('.friend-request, .friends-page .virtual-rows')
      ? count('.friends-page', '.friend-request', 40)
      : null,
    conversations: count('.dm-sidebar', '.dm-list-item', 46),
  };
}

// Conditions in the page, as function sources.
const DM_VIEW = `() => document.querySelector('.dm-sidebar .dm-list-item') !== null &&
  document.querySelector('.friends-page') !== null`;
const INVITES = `() => document.querySelector('.friend-request') !== null`;
const FRIENDS = `() => document.querySelector('.friends-page') !== null &&
  document.querySelector('.friend-request') === null`;
/** The request list holds one more row than `rows` (drawn, or counted by the virtual list). */
const oneMore = (rows) => `() => {
  const v = document.querySelector('.friends-page .virtual-rows');
  const n = v ? Math.round(parseFloat(v.style.height) / 40)
    : document.querySelectorAll('.friend-request').length;
  return n === ${rows + 1};
}`;

const standIn = await startStandIn();
const names = standIn.guilds.seed({ users: PEOPLE }).users;
standIn.guilds.seed({
  requests: names.map((name) => [name, 'alice']),
  dmRooms: names.map((name) => [name, 'alice']),
});
const seeded = new Set(names);
for (const room of Object.values(standIn.directory.roomUpdateFor('alice').dmRooms)) {
  const [other] = room.participants.filter((p) => p !== 'alice');
  if (seeded.has(other))
    standIn.seedMessages(room.id, [{ author: other, text: `cześć od ${other}` }]);
}

const beside = await startBeside({ exe, standIn, user: 'alice', serve });
const sides = [
  { name: 'program', side: beside.program },
  { name: 'Chromium', side: beside.browser },
];
const figures = new Map();
const note = (step, name, value) => {
  const key = `${step}|${name}`;
  if (!figures.has(key)) figures.set(key, []);
  figures.get(key).push(value);
};
const memory = async (side) => {
  const { rss, pss } = memoryKiB(await side.rendererPids());
  return { pss: pss / 1024, rss: rss / 1024 };
};

/** Runs `act` on `side` while watching its frames until `drawn` holds; notes the figures. */
async function step(label, { name, side }, drawn, act) {
  await side.run(watch, drawn);
  const started = await act();
  await side.until(() => window.__watch.after !== null);
  const { gap, task, after } = await side.run(() => window.__watch.stop());
  const mem = await memory(side);
  note(label, name, { ms: after - started, gap, task, ...mem });
}

const now = () => performance.timeOrigin + performance.now();
/** A click as the window gets it; answers its time on the page's clock (epoch ms). */
async function clickAt(side, selector) {
  const started = now();
  await side.click(selector);
  return started;
}

const bob = await sessionClient(standIn, 'bob');
try {
  console.log(`${PEOPLE} requests and ${PEOPLE} unread conversations; load ${loadText()}`);
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? sides : [...sides].reverse();
    for (const s of order) {
      await s.side.click('.server-icon.shield-icon');
      await s.side.until(() => document.querySelector('.online-sidebar') !== null);
      await step('open the direct-message view', s, DM_VIEW, () =>
        clickAt(s.side, '.server-icon.dm-icon'),
      );
      await step('open the invites page', s, INVITES, () =>
        clickAt(s.side, '[data-page="invites-list"]'),
      );
    }
    const counts = await Promise.all(sides.map((s) => s.side.run(listed)));
    console.log(
      `  round ${round + 1}: ` +
        sides
          .map(
            (s, i) =>
              `${s.name} lists ${counts[i].requests} requests, ` +
              `${counts[i].conversations} conversations`,
          )
          .join('; '),
    );
    // One request for both sides: each watches its own frames.
    const rows = counts[0].requests;
    await Promise.all(sides.map((s) => s.side.run(watch, oneMore(rows))));
    const sent = now();
    bob.socket.emit('send-friend-request', { targetUsername: 'alice' });
    await settled(bob);
    for (const s of sides) {
      await s.side.until(() => window.__watch.after !== null);
      const { gap, task, after } = await s.side.run(() => window.__watch.stop());
      note('a new request while it is open', s.name, {
        ms: after - sent,
        gap,
        task,
        ...(await memory(s.side)),
      });
    }
    for (const s of order) {
      await step('leave it for the friends page', s, FRIENDS, () =>
        clickAt(s.side, '[data-page="friends-list"]'),
      );
    }
    bob.socket.emit('remove-friend', { targetUsername: 'alice' });
    await settled(bob);
    for (const s of sides) {
      await s.side.click('[data-page="invites-list"]');
      await s.side.until(new Function(`return (${oneMore(rows - 1)})();`), undefined, LIMIT_MS);
      await s.side.click('[data-page="friends-list"]');
      await s.side.until(new Function(`return (${FRIENDS})();`));
    }
  }

  const fmt = (xs) => `${median(xs).toFixed(0)} (${xs.map((x) => x.toFixed(0)).join(', ')})`;
  console.log(`\nmedian (all rounds) per step; load now ${loadText()}`);
  const steps = [...new Set([...figures.keys()].map((k) => k.split('|')[0]))];
  let worstGap = 0;
  for (const label of steps) {
    console.log(label);
    for (const { name } of sides) {
      const xs = figures.get(`${label}|${name}`) ?? [];
      if (name === 'program') worstGap = Math.max(worstGap, ...xs.map((x) => x.gap));
      console.log(
        `  ${name.padEnd(8)} to the next frame ${fmt(xs.map((x) => x.ms))} ms; ` +
          `longest frame gap ${fmt(xs.map((x) => x.gap))} ms; longest task ` +
          `${fmt(xs.map((x) => x.task))} ms; renderers PSS ${fmt(xs.map((x) => x.pss))} MB, ` +
          `RSS ${fmt(xs.map((x) => x.rss))} MB`,
      );
    }
  }
  console.log(
    `\nthe program's longest frame gap ${worstGap.toFixed(0)} ms (goal < ${GAP_GOAL_MS} on a ` +
      `quiet machine: ${worstGap < GAP_GOAL_MS ? 'met' : 'NOT met'}); load ${loadText()}`,
  );
} finally {
  bob.socket.close();
  await beside.close();
  await standIn.close();
}
