// A burst of news into the open channel, in the real program under Xvfb beside the same
// interface in headless Debian Chromium (bench/beside.mjs): bob, a plain Socket.IO client of the
// stand-in, sends 10,000 messages as fast as the server takes them into the channel the reader
// has open (the program signed in as alice, the browser as karolina, each in a guild of her own
// with bob, so one side's burst reaches no other). One side at a time, turns alternating, a
// channel of its own each round. Per burst: the longest gap between frames and the longest task
// from the first send until the last message is drawn and a second more has passed, the page
// thread's busy time meanwhile (all its tasks: the socket's messages, the passes that apply them,
// the drawing), the time to the last message drawn, the renderer's memory (PSS) before and
// after, and what was kept: the messages of the channel in the page's list, and in the cache
// (the program's host; the browser's page has none and counts what it handed to its host's
// stand-in).
//
//   node bench/message_burst.mjs [build/kolvane] [rounds] [messages]
//   (inside the worktree's network namespace: tests/own_network.sh node bench/message_burst.mjs)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { sessionClient } from '../tests/server/testClients.js';
import { Figures, guildOpen, loadText, newestDrawn, spread, startBeside } from './beside.mjs';

const [exeArg, roundsArg, countArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const exe = resolve(exeArg ?? 'build/kolvane');
const rounds = Number(roundsArg ?? 3);
const BURST = Number(countArg ?? 10000);
const HISTORY = 50;
const SETTLE_MS = 1000;
const LIMIT_MS = 300000;

/** In the page: notes every gap between frames and every long task until stopped. */
function watchFrames() {
  const w = (window.__frames = { longestGap: 0, longestTask: 0, gaps: [], running: true });
  let last = performance.now();
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.longestTask = Math.max(w.longestTask, e.duration);
  });
  try {
    observer.observe({ type: 'longtask' });
  } catch {
    // no long-task reports in this engine
  }
  const frame = (t) => {
    const gap = t - last;
    last = t;
    w.longestGap = Math.max(w.longestGap, gap);
    if (gap > 50) w.gaps.push(Math.round(gap));
    if (w.running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  w.stop = () => {
    w.running = false;
    observer.disconnect();
    return { longestGap: w.longestGap, longestTask: w.longestTask, over50: w.gaps.length };
  };
  return true;
}

/**
 * In the page: the time (on the machine's clock) at which `text` is first drawn as the newest
 * message (the list's first child: it is laid out newest first), looked at once a frame.
 */
function drawnAt(text) {
  return new Promise((resolve) => {
    const look = () => {
      const newest = document.querySelector('.chat-messages .message .message-text');
      if (newest?.textContent === text) resolve(performance.timeOrigin + performance.now());
      else requestAnimationFrame(look);
    };
    look();
  });
}

/**
 * In the page: how many messages of `channel` the chat list holds (all it has in memory, drawn
 * or not), read from the list component's own props.
 */
function listHolds(channel) {
  const el = document.querySelector('.chat-messages');
  const key = el && Object.keys(el).find((k) => k.startsWith('__reactFiber$'));
  for (let f = key ? el[key] : null; f; f = f.return) {
    const messages = f.memoizedProps?.messages;
    if (Array.isArray(messages)) return messages.filter((m) => m.channel === channel).length;
  }
  return -1;
}

/** In the program's page: the messages of `channel` in the host's cache. */
async function cacheHolds({ channel, owner }) {
  const rows = await window.__KOLVANE__.invoke('get_messages', {
    channel,
    accountOwner: owner,
    limit: 1000000,
  });
  return rows.length;
}

/** In the browser's page: the distinct messages of `channel` its page asked its host to save. */
function handedToHost(channel) {
  const ids = new Set();
  for (const c of window.__hostCalls) {
    if (c.command !== 'save_message' && c.command !== 'save_messages_batch') continue;
    for (const m of c.args.messages ?? [c.args]) if (m.channel === channel) ids.add(String(m.id));
  }
  return ids.size;
}

/** The page thread's busy time so far (all its tasks), in ms. */
async function taskMs(side) {
  const { metrics } = await side.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

const standIn = await startStandIn();
const seedFor = (reader, name) => {
  const [guild] = standIn.guilds.seed({
    guilds: [
      {
        owner: 'bob',
        name,
        members: ['bob', reader],
        channels: Array.from({ length: rounds + 1 }, (_, i) => ({
          name: `zalew-${i}`,
          type: 'text',
        })),
      },
    ],
  }).guilds;
  return guild.channels.map((channel) => {
    const seeded = standIn.seedMessages(
      channel.id,
      Array.from({ length: HISTORY }, (_, i) => ({ author: 'bob', text: `przed ${i}` })),
    );
    return { id: channel.id, newest: seeded.at(-1).id };
  });
};
const channels = { program: seedFor('alice', 'Zalew A'), browser: seedFor('karolina', 'Zalew K') };
const owners = { program: 'alice', browser: 'karolina' };
const guildNames = { program: 'Zalew A', browser: 'Zalew K' };
const beside = await startBeside({ exe, standIn, user: 'alice', browserUser: 'karolina' });
const bob = await sessionClient(standIn, 'bob');
const figures = new Figures();
const memory = new Figures();
const kept = [];

/** Bob's burst into `channel`; resolves once the server has answered every message. */
function burst(channel, tag) {
  return new Promise((done) => {
    let answered = 0;
    for (let i = 0; i < BURST; i += 1) {
      bob.socket.emit('chat-message', { roomId: channel.id, text: `${tag} ${i}` }, () => {
        answered += 1;
        if (answered === BURST) done();
      });
    }
  });
}

try {
  for (const side of [beside.program, beside.browser]) {
    const [first] = channels[side.name];
    await side.until(guildOpen, { name: guildNames[side.name], first: first.id });
  }
  console.log(`load average (1, 5, 15 min) at the start: ${loadText()}`);
  console.log(`windows of ${beside.size.width} x ${beside.size.height}`);
  for (let r = 0; r < rounds; r++) {
    for (const side of beside.sides(r)) {
      const channel = channels[side.name][r + 1];
      await side.clickToFrame(
        `.channel-item-container[data-channel-id="${channel.id}"]`,
        newestDrawn,
        channel,
      );
      const before = await side.rendererMB();
      await side.send('Performance.enable');
      const busyBefore = await taskMs(side);
      const tag = `zalew ${r}`;
      const last = `${tag} ${BURST - 1}`;
      await side.run(watchFrames);
      const lastDrawn = side.run(drawnAt, last);
      const started = performance.timeOrigin + performance.now();
      await burst(channel, tag);
      const shownAt = await lastDrawn;
      await new Promise((r) => setTimeout(r, SETTLE_MS));
      const frames = await side.evaluateText('window.__frames.stop()');
      const busy = (await taskMs(side)) - busyBefore;
      const inList = await side.run(listHolds, channel.id);
      const owner = owners[side.name];
      const cached = async () =>
        side === beside.program
          ? side.run(cacheHolds, { channel: channel.id, owner })
          : side.run(handedToHost, channel.id);
      // The cache is written behind the list: wait for all of it, within the limit.
      const deadline = Date.now() + LIMIT_MS;
      let inCache = await cached();
      while (inCache < BURST + HISTORY && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 200));
        inCache = await cached();
      }
      const after = await side.rendererMB();
      figures.add('longest frame gap during the burst', side.name, frames.longestGap);
      figures.add('longest task during the burst', side.name, frames.longestTask);
      figures.add('first send -> last message drawn', side.name, shownAt - started);
      figures.add("the page thread's busy time over the burst", side.name, busy);
      memory.add('renderer memory after the burst (PSS)', side.name, after);
      memory.add('renderer memory growth over the burst', side.name, after - before);
      kept.push({ side: side.name, round: r, inList, inCache, over50: frames.over50 });
    }
  }
  console.log(`${rounds} bursts of ${BURST} messages a side, into a channel of ${HISTORY}`);
  figures.print();
  memory.print({ unit: 'MB' });
  for (const k of kept) {
    const where = k.side === 'program' ? 'in the cache' : 'handed to the host';
    console.log(
      `  ${k.side.padEnd(7)} round ${k.round}: ${k.inList} in the list, ${k.inCache} ${where} ` +
        `(of ${BURST + HISTORY}); ${k.over50} frame gaps over 50 ms`,
    );
  }
  const gaps = figures.rows.get('longest frame gap during the burst').program;
  console.log(
    `  the program's longest frame gap: ${spread(gaps)} (goal < 250 ms loaded, < 50 ms quiet)`,
  );
  console.log(`load average (1, 5, 15 min) at the end: ${loadText()}`);
} finally {
  bob.socket.close();
  await beside.close();
  await standIn.close();
}
