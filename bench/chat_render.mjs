// The chat area with long histories, in the real program under Xvfb beside the same interface in
// headless Debian Chromium (bench/beside.mjs), both signed in as alice on one stand-in, turns
// alternating:
// - a channel of 1,000 messages: from the click on it to the frame after its newest message is
//   drawn, the first time (cold) and again once all 1,000 are loaded (warm);
// - reading far back through a channel of 5,000 messages: from the scroll to the top of the list
//   to the frame after the next older page is drawn, page after page; each page's time and
//   longest task near 550, 2,050 and 4,050 messages loaded, and there the page's nodes, its JS
//   heap and its renderer's memory. What is far off screen is to leave the page, so the figures
//   should not grow with what is loaded.
//
//   node bench/chat_render.mjs [build/kolvane] [rounds] [messages to read back] [--engine]
//   (inside the worktree's network namespace; --engine: the program's host answers nothing, so
//   the figures show the engine alone)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import {
  Figures,
  guildOpen,
  load1,
  loadText,
  median,
  newestDrawn,
  seedGuild,
  startBeside,
} from './beside.mjs';

// --engine: the program's page gets no answer from its host (the engine alone, beside Chromium).
const engineAlone = process.argv.includes('--engine');
const [exeArg, roundsArg, farArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const exe = resolve(exeArg ?? 'build/kolvane');
const rounds = Number(roundsArg ?? 3);
const FAR = Number(farArg ?? 5000);
const THOUSAND = 1000;
const CHECKPOINTS = [550, 2050, 4050].filter((n) => n < FAR);
const PAGES_PER_CHECKPOINT = 5;
const PAUSE_MS = 250;

/** In the page: scrolls the list to its top, as a reader going back does. */
function scrollToTop() {
  const list = document.querySelector('.chat-messages');
  list.scrollTop = -list.scrollHeight;
}

/**
 * In the page: a page more of older messages is drawn above `before` (the oldest drawn until
 * then), laid out, or the beginning of the channel is.
 */
function olderDrawn({ before }) {
  const drawn = [...document.querySelectorAll('.chat-messages .message')];
  const at = drawn.findIndex((m) => m.dataset.id === before);
  const oldest = drawn[drawn.length - 1];
  const done =
    at >= 0 && (drawn.length - 1 - at >= 25 || document.querySelector('.chat-beginning'));
  return Boolean(done && oldest.getBoundingClientRect().height);
}

/** In the page: the id of the oldest drawn message, and whether the beginning is shown. */
function oldestNow() {
  const drawn = document.querySelectorAll('.chat-messages .message');
  return {
    before: drawn[drawn.length - 1]?.dataset.id ?? null,
    beginning: document.querySelector('.chat-beginning') !== null,
  };
}

/** In the page: the scroll-to-bottom button, pressed, brings the list back to the newest. */
function backToNewest() {
  document.querySelector('.scroll-to-bottom-btn')?.click();
  return true;
}

const standIn = await startStandIn();
const [start, thousand, far] = seedGuild(standIn, {
  name: 'Długie',
  channels: 3,
  perChannel: 1,
  sizes: [10, THOUSAND, FAR],
});
const beside = await startBeside({ exe, standIn, refuseHost: engineAlone });
const { program, browser } = beside;
const figures = new Figures();
const clickChannel = (side, channel) =>
  side.clickToFrame(
    `.channel-item-container[data-channel-id="${channel.id}"]`,
    newestDrawn,
    channel,
  );

/** Pages back through `channel` on one side until `total` messages are loaded or it begins. */
async function readBack(side, channel, total, onPage) {
  for (let loaded = 75; ; loaded += 25) {
    const now = await side.run(oldestNow);
    if (process.env.BENCH_DEBUG) console.log(side.name, loaded, JSON.stringify(now));
    if (now.beginning || loaded > total) return;
    // A reader pauses between pages longer than the list's paging cooldown.
    await new Promise((r) => setTimeout(r, PAUSE_MS));
    const page = await side.actToFrame(scrollToTop, olderDrawn, now);
    await onPage?.(loaded, page);
  }
}

try {
  for (const side of [program, browser]) {
    await side.until(guildOpen, { name: 'Długie', first: start.id });
  }
  console.log(`load average (1, 5, 15 min) at the start: ${loadText()}`);
  if (engineAlone) console.log("the program's host answered nothing: the engine alone");
  const cold = `click a channel of ${THOUSAND} messages -> newest drawn, cold (first opening)`;
  const warm = `the same, warm (all ${THOUSAND} loaded, opened again)`;
  for (const side of beside.sides(0)) {
    figures.add(cold, side.name, (await clickChannel(side, thousand)).ms);
  }
  // Loaded whole by reading back, then back at the newest message.
  for (const side of [program, browser]) {
    await readBack(side, thousand, THOUSAND);
    await side.run(backToNewest);
    await side.until(newestDrawn, thousand);
  }
  for (let r = 0; r < rounds; r++) {
    for (const side of beside.sides(r)) {
      await clickChannel(side, start);
      figures.add(warm, side.name, (await clickChannel(side, thousand)).ms);
    }
  }
  figures.print({ goals: { [cold]: 1.25, [warm]: 1.25 } });
  for (const name of [cold, warm]) {
    const ms = median(figures.rows.get(name).program);
    console.log(`  ${name}: program ${ms.toFixed(0)} ms (goal <= 150 ms on a quiet machine)`);
  }

  // Reading far back, each side on its own (a page waits for the server as a reader would).
  const pages = new Figures();
  const tasks = new Figures();
  const memory = [];
  const near = (loaded) =>
    CHECKPOINTS.find((c) => loaded > c - PAGES_PER_CHECKPOINT * 25 && loaded <= c);
  for (const side of beside.sides(1)) {
    await clickChannel(side, far);
    await readBack(side, far, FAR, async (loaded, page) => {
      const at = near(loaded);
      if (at === undefined) return;
      pages.add(`a page of older history at ${at} messages loaded`, side.name, page.ms);
      tasks.add(`its longest task at ${at} messages loaded`, side.name, page.longestTask);
      if (loaded === at) {
        memory.push({
          side: side.name,
          at,
          load: load1(),
          ...(await side.memory()),
          renderer: await side.rendererMB(),
        });
      }
    });
  }
  console.log(`reading back through ${FAR} messages (pages of 25):`);
  pages.print();
  tasks.print({ goals: {} });
  for (const m of memory) {
    console.log(
      `  ${m.side.padEnd(7)} at ${String(m.at).padStart(4)} loaded: ${m.nodes} nodes, JS heap ${m.heapMB.toFixed(1)} MB, renderers ${m.renderer.toFixed(0)} MB (PSS)  [load ${m.load.toFixed(1)}]`,
    );
  }
  console.log(`load average (1, 5, 15 min) at the end: ${loadText()}`);
} finally {
  await beside.close();
  await standIn.close();
}
