// The chat area with long histories, in the real program under Xvfb beside the same interface in
// headless Debian Chromium (bench/beside.mjs), both signed in as alice on one stand-in, turns
// alternating:
// - channels of 1,000 messages: from the click on one to the frame after its newest message is
//   drawn, the first time (cold: a channel of its own each round) and again once all 1,000 are
//   loaded (warm), each side left at the newest message before; a figure counts only when both
//   sides drew the same (as many messages, the same ones in view), and both counts are printed;
// - reading far back through a channel of 5,000 messages: from the scroll to the top of the list
//   to the frame after the next older page is drawn, page after page; each page's time and
//   longest task near 550, 2,050 and 4,050 messages loaded, and there the page's nodes, its JS
//   heap and its renderer's memory. What is far off screen is to leave the page, so the figures
//   should not grow with what is loaded.
//
// At the end the program makes way for its engine alone (bench/tools/engine_page.cpp: the same
// interface in Qt WebEngine with the program's switches, nothing of the program around it), and
// the cold and warm openings are taken again, the engine beside Chromium: what of the program's
// ratio is the engine's own.
//
// Then the chat area's own work on the real store with synthetic history (the page in bench/chat,
// built here as one script and loaded over each side's page): opening a channel of 1,000
// messages, one incoming message, a composer keystroke (each to the frame after it is drawn, with
// the message items drawn), merging 25 messages into 10,000, a paging step at a full window, the
// pointer passing over 100 messages, and the JS heap of 10,000 messages and of channel switches.
//
//   node bench/chat_render.mjs [build/kolvane] [rounds] [messages to read back] [--engine]
//   (inside the worktree's network namespace; --engine: the program's host answers nothing, so
//   the figures show the engine alone)
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startStandIn } from '../tests/server/server.js';
import {
  benchArgs,
  EqualWork,
  Figures,
  guildOpen,
  load1,
  loadText,
  median,
  newestDrawn,
  seedGuild,
  startBeside,
} from './beside.mjs';
import { engineBeside } from './sides.mjs';

const {
  engineAlone,
  positional: [exeArg, roundsArg, farArg],
} = benchArgs();
const exe = resolve(exeArg ?? 'build/kolvane');
const rounds = Number(roundsArg ?? 3);
const FAR = Number(farArg ?? 5000);
const THOUSAND = 1000;
const CHECKPOINTS = [550, 2050, 4050].filter((n) => n < FAR);
const PAGES_PER_CHECKPOINT = 5;
const PAUSE_MS = 500;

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

/**
 * In the page: the list rests on its newest message, no button shown, so leaving the channel now
 * saves it there on each side alike. A smooth scroll that stopped short or a pixel's fraction
 * away (Debian's Chromium scrolls by fractions) is finished as a reader would, by scrolling the
 * rest of the way.
 */
function restsAtNewest() {
  const list = document.querySelector('.chat-messages');
  if (!list) return false;
  if (list.scrollTop === 0) return !document.querySelector('.scroll-to-bottom-btn');
  // Seen at rest only at a later look, once its scroll event has been handled.
  list.scrollTop = 0;
  return false;
}

const repo = resolve(import.meta.dirname, '..');
const ui = join(repo, 'ui');

/** The chat area's page (bench/chat) as one script, and what must run before it. */
async function chatAreaScripts() {
  const out = join(repo, 'test-output', 'bench-chat');
  // The page sits outside ui/: Vite and React come from the interface's packages.
  const { build } = await import(
    pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href
  );
  const modules = (name) => ({
    find: new RegExp(`^${name}(/.*)?$`),
    replacement: `${join(ui, 'node_modules', name)}$1`,
  });
  await build({
    configFile: join(ui, 'vite.config.ts'),
    root: join(repo, 'bench/chat'),
    logLevel: 'warn',
    mode: 'production',
    resolve: { alias: [modules('react-dom'), modules('react')] },
    build: {
      outDir: out,
      emptyOutDir: true,
      chunkSizeWarningLimit: 4096,
      rollupOptions: {
        // One classic script: the preload helper's `import.meta` has nothing to do there.
        checks: { emptyImportMeta: false },
        input: join(repo, 'bench/chat/main.tsx'),
        output: { format: 'iife', entryFileNames: 'bench-chat.js', codeSplitting: false },
      },
    },
  });
  const html = readFileSync(join(repo, 'bench/chat/index.html'), 'utf8');
  const prelude = /<script>([\s\S]*?)<\/script>/.exec(html)[1];
  return { prelude, bundle: readFileSync(join(out, 'bench-chat.js'), 'utf8') };
}

/** The chat area's own work on each side, turns alternating. */
async function chatAreaWork(beside) {
  const { prelude, bundle } = await chatAreaScripts();
  const figures = new Figures();
  const counts = new Figures();
  const bench = (side, name, ...args) =>
    side.evaluateText(`window.bench[${JSON.stringify(name)}](...${JSON.stringify(args)})`);
  for (const side of [beside.program, beside.browser]) {
    for (const script of [prelude, bundle]) {
      const loaded = await side.send('Runtime.evaluate', { expression: script });
      if (loaded.exceptionDetails) throw new Error(JSON.stringify(loaded.exceptionDetails));
    }
    await side.until(() => Boolean(window.bench && document.querySelector('#bench-chat textarea')));
    await bench(side, 'seed', 2, 1000);
    await bench(side, 'open', 'c1');
  }
  for (let r = 0; r < rounds * 3; r++) {
    for (const side of beside.sides(r)) {
      const open = await bench(side, 'open', `c${r % 2}`);
      figures.add(
        'open a channel of 1,000 messages (store), to the frame after',
        side.name,
        open.ms,
      );
    }
  }
  for (let r = 0; r < rounds * 3; r++) {
    for (const side of beside.sides(r)) {
      if (r === 0) await bench(side, 'open', 'c0');
      const one = await bench(side, 'incoming', 'c0');
      figures.add('one incoming message, to the frame after', side.name, one.ms);
      counts.add('message items drawn for one incoming message', side.name, one.items);
      const key = await bench(side, 'keystroke');
      figures.add('a composer keystroke, to the frame after', side.name, key.ms);
      counts.add('message items drawn for a keystroke', side.name, key.items);
    }
  }
  for (const side of beside.sides(0)) {
    for (const ms of await bench(side, 'mergeInto', 10000, 25, rounds * 3)) {
      figures.add('merge 25 into 10,000 messages', side.name, ms);
    }
    // A channel of 2,000, paged until the window is full: a step then moves it.
    await bench(side, 'seed', 1, 2000);
    await bench(side, 'open', 'c0');
    while ((await bench(side, 'drawn')) < 150) {
      await bench(side, 'pageStep');
      await new Promise((r) => setTimeout(r, 250)); // the list's own cooldown between steps
    }
    for (let i = 0; i < rounds * 3; i++) {
      figures.add(
        'a paging step at a full window, to the frame after',
        side.name,
        (await bench(side, 'pageStep')).ms,
      );
      await new Promise((r) => setTimeout(r, 250));
    }
    // The pointer over 100 messages: only their action rows draw, no text is parsed.
    await bench(side, 'countFrom');
    for (let i = 0; i < 100; i++) {
      const at = await bench(side, 'pointAt', i);
      await side.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...at });
    }
    const hovered = await bench(side, 'counted');
    counts.add('the pointer over 100 messages: texts parsed', side.name, hovered.parses);
    counts.add('message items drawn for the pointer over 100 messages', side.name, hovered.items);
  }
  // Memory: 10,000 messages over 10 channels, each opened once, then channel switches that end
  // on the channel open at the start; the first switches drop what the openings left behind.
  const heap = new Figures();
  for (const side of beside.sides(1)) {
    await bench(side, 'seed', 10, 1000, 'm');
    await bench(side, 'switchChannels', 10, 10, 'm');
    const switched = async () => {
      await bench(side, 'switchChannels', 10, 200, 'm');
      await bench(side, 'open', 'm0');
      return (await side.memory()).heapMB;
    };
    await bench(side, 'open', 'm0');
    const loaded = (await side.memory()).heapMB;
    const after = await switched();
    const again = await switched();
    heap.add('JS heap after 200 channel switches vs before', side.name, after - loaded);
    heap.add('JS heap after 200 more switches vs after the first 200', side.name, again - after);
  }
  console.log('the chat area on a synthetic store:');
  figures.print();
  heap.print({ unit: 'MB' });
  for (const [name, { program, browser }] of counts.rows) {
    console.log(`${name}: program ${Math.max(...program)}, browser ${Math.max(...browser)} (most)`);
  }
}

const standIn = await startStandIn();
// A channel of 1,000 for each cold round, the program's and the engine's: a first opening
// happens once per channel.
const [start, far, ...thousands] = seedGuild(standIn, {
  name: 'Długie',
  channels: 2 + 2 * rounds,
  perChannel: THOUSAND,
  sizes: [10, FAR],
});
const thousand = thousands[0];
const beside = await startBeside({ exe, standIn, refuseHost: engineAlone });
const { program, browser } = beside;
const figures = new Figures();
const work = new EqualWork();
let engine = null;
const clickChannel = (side, channel) =>
  side.clickToFrame(
    `.channel-item-container[data-channel-id="${channel.id}"]`,
    newestDrawn,
    channel,
  );

/**
 * One round of `name`: each side of `pair` (the order alternating with `turn`) leaves for the
 * small channel and clicks `channel`; both figures count only when both sides drew the same. The
 * first of `pair` (the program, or the engine alone) takes the program's place in `into`.
 */
async function openBoth(name, channel, turn, { pair = [program, browser], into = figures } = {}) {
  const taken = [];
  for (const i of turn % 2 === 0 ? [0, 1] : [1, 0]) {
    await clickChannel(pair[i], start);
    taken[i] = await clickChannel(pair[i], channel);
  }
  const first = pair[0].name;
  if (!work.add(`${name} (${first})`, taken[0].work, taken[1].work, first)) return;
  into.add(name, 'program', taken[0].ms);
  into.add(name, 'browser', taken[1].ms);
}

/** Loads the whole of `thousand` on `side` by reading back, then rests at its newest message. */
async function loadWhole(side) {
  await clickChannel(side, thousand);
  await readBack(side, thousand, THOUSAND);
  await side.run(backToNewest);
  await side.until(newestDrawn, thousand);
  await side.until(restsAtNewest);
}

/** Pages back through `channel` on one side until `total` messages are loaded or it begins. */
async function readBack(side, channel, total, onPage) {
  for (let loaded = 75; ; loaded += 25) {
    const now = await side.run(oldestNow);
    if (now.beginning || loaded > total) return;
    // A reader reads a screen further down and pauses, longer than the list's paging cooldown,
    // so no page is under way when the next one is asked for.
    await side.run(() => {
      const list = document.querySelector('.chat-messages');
      list.scrollBy(0, list.clientHeight);
    });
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
  for (let r = 0; r < rounds; r++) await openBoth(cold, thousands[r], r);
  for (const side of [program, browser]) await loadWhole(side);
  for (let r = 0; r < rounds; r++) await openBoth(warm, thousand, r);
  figures.print({ goals: { [cold]: 1.25, [warm]: 1.25 } });
  for (const name of [cold, warm]) {
    const row = figures.rows.get(name);
    if (!row) {
      console.log(`  ${name}: no round with equal work on both sides`);
      continue;
    }
    const ms = median(row.program);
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
  await chatAreaWork(beside);

  // The same openings in the program's engine alone, in the program's place, beside Chromium
  // (its page loaded anew: the chat area's page lies over it now).
  engine = await engineBeside(beside, { exe });
  await beside.reloadBrowser();
  for (const side of [engine, browser]) {
    await side.until(guildOpen, { name: 'Długie', first: start.id });
  }
  const alone = new Figures();
  const pair = [engine, browser];
  for (let r = 0; r < rounds; r++) {
    await openBoth(cold, thousands[rounds + r], r, { pair, into: alone });
  }
  for (const side of pair) await loadWhole(side);
  for (let r = 0; r < rounds; r++) await openBoth(warm, thousand, r, { pair, into: alone });
  console.log("the program's engine alone in its place, beside Chromium:");
  alone.print({ first: 'engine' });
  work.print();
  console.log(`load average (1, 5, 15 min) at the end: ${loadText()}`);
} finally {
  await engine?.stop();
  await beside.close();
  await standIn.close();
}
