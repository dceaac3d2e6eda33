// Opening channels of 200 messages in the real program under Xvfb beside the same interface in
// headless Debian Chromium (bench/beside.mjs), both signed in as alice on one stand-in, in one
// run, turns alternating: from the click on a channel to the frame after its newest message is
// drawn, for a first opening (the cache empty), for opening again, and for first openings after
// a restart, when the program's cache holds the history and the browser, reloaded, has none.
// A figure counts only when both sides drew the same (as many messages, the same ones in view);
// both counts are printed. The program's host commands of each opening are listed by name: how
// many per opening, when each was asked (ms after the click) and how many were answered before
// the figure's frame (a command the opening waited for). At the end the program makes way for
// its engine alone (bench/tools/engine_page.cpp: the same interface in Qt WebEngine with the
// program's switches, nothing of the program around it), and the first openings and openings
// again are taken once more beside Chromium: what of the program's ratio is the engine's own.
//
//   node bench/channel_switch.mjs [build/kolvane] [rounds] [--engine]
//   (inside the worktree's network namespace; --engine: the program's host answers nothing, so
//   the figures show the engine alone)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import {
  benchArgs,
  EqualWork,
  Figures,
  guildOpen,
  loadText,
  newestDrawn,
  seedGuild,
  spread,
  startBeside,
} from './beside.mjs';
import { engineBeside } from './sides.mjs';

const {
  engineAlone,
  positional: [exeArg, roundsArg, servedArg],
} = benchArgs();
const exe = resolve(exeArg ?? 'build/kolvane');
const rounds = Number(roundsArg ?? 3);
// Another built interface for the browser (the one the program was built with, to compare builds).
const served = servedArg && resolve(servedArg);
const CHANNELS = 12;
const PER_CHANNEL = 200;

/**
 * In the program's page: notes each host command, when it was asked and when answered. The
 * bridge is frozen, so the calls are read from the events it passes them by.
 */
function countHostCalls() {
  if (window.__benchCalls) return true;
  const open = new Map();
  window.__benchCalls = [];
  window.addEventListener('__kolvane_call', (e) => {
    const [id, command] = String(e.detail).split('\n', 2);
    const call = { command, start: performance.now(), end: null };
    open.set(id, call);
    window.__benchCalls.push(call);
  });
  window.addEventListener('__kolvane_message', (e) => {
    let answer;
    try {
      answer = JSON.parse(e.detail).answer;
    } catch {
      return;
    }
    const call = open.get(String(answer));
    if (!call) return;
    open.delete(String(answer));
    call.end = performance.now();
  });
  return true;
}

/** In the program's page: the host commands asked since the last take (times on its clock). */
const takeCallsInPage = () => window.__benchCalls.splice(0);

const standIn = await startStandIn();
const channels = seedGuild(standIn, {
  name: 'Pomiary',
  channels: CHANNELS,
  perChannel: PER_CHANNEL,
});
const [start, ...others] = channels;
const beside = await startBeside({ exe, standIn, serve: served, refuseHost: engineAlone });
const { program, browser } = beside;
const ready = async () => {
  await program.run(countHostCalls);
  for (const side of [program, browser]) {
    await side.until(guildOpen, { name: 'Pomiary', first: start.id });
  }
};

const kinds = {
  first: 'click a channel of 200 messages -> newest drawn, first opening (cache empty)',
  again: 'the same, opening again',
  warm: 'the same, first opening after a restart (program cache filled, browser reloaded)',
};
const goals = { [kinds.first]: 1.25, [kinds.again]: 1.15, [kinds.warm]: 1.0 };
const figures = new Figures();
const work = new EqualWork();
// At the end the program makes way for its engine alone, whose openings go to `alone`.
let engine = null;
const alone = new Figures();
// Per kind of opening, the program's openings (its click on the page's clock, its figure) and
// the host commands each asked: those asked from its click until the next opening's.
const openings = { first: [], again: [], warm: [] };
let turn = 0;
// The program's openings and calls of one page life (its clock starts again at a restart).
let life = { openings: [], calls: [] };
const endLife = async () => {
  life.calls.push(...(await program.run(takeCallsInPage)));
  const ordered = life.openings.sort((a, b) => a.click - b.click);
  for (const call of life.calls) {
    const owner = ordered.findLast((o) => o.click <= call.start);
    if (owner) owner.calls.push({ ...call, at: call.start - owner.click });
  }
  life = { openings: [], calls: [] };
};
const measure = async (kind, channel) => {
  const taken = {};
  for (const side of beside.sides(turn++)) {
    if (side === program && engine) {
      // The engine alone in the program's place: its figures go to their own table.
      taken.engine = await engine.clickToFrame(
        `.channel-item-container[data-channel-id="${channel.id}"]`,
        newestDrawn,
        channel,
      );
      continue;
    }
    taken[side.name] = await side.clickToFrame(
      `.channel-item-container[data-channel-id="${channel.id}"]`,
      newestDrawn,
      channel,
    );
    if (side !== program) continue;
    const click = await program.run(() => window.__probe.start);
    const opening = { click, ms: taken.program.ms, calls: [] };
    life.openings.push(opening);
    openings[kind].push(opening);
  }
  const mine = engine ? 'engine' : 'program';
  if (!work.add(`${kinds[kind]} (${mine})`, taken[mine].work, taken.browser.work, mine)) return;
  const into = engine ? alone : figures;
  into.add(kinds[kind], 'program', taken[mine].ms);
  into.add(kinds[kind], 'browser', taken.browser.ms);
};

/** The host commands of the openings of one kind, by name. */
function printCommands(kind, list) {
  const all = list.flatMap((o) => o.calls.map((c) => ({ ...c, figure: o.ms })));
  const after = (c) => (c.end === null ? null : c.end - c.start);
  console.log(
    `host commands per opening, ${kind}: ${(all.length / Math.max(1, list.length)).toFixed(1)}`,
  );
  const byName = new Map();
  for (const c of all) byName.set(c.command, [...(byName.get(c.command) ?? []), c]);
  for (const [command, calls] of byName) {
    const waited = calls.filter((c) => c.end !== null && c.at + after(c) <= c.figure).length;
    const times = calls.map(after).filter((ms) => ms !== null);
    console.log(
      `  ${command.padEnd(22)} ${(calls.length / list.length).toFixed(1)} per opening, asked ` +
        `${spread(calls.map((c) => c.at))} after the click, ${waited} of ${calls.length} ` +
        `answered before the frame; answer ${times.length ? spread(times) : 'none'}`,
    );
  }
}

try {
  await ready();
  console.log(`load average (1, 5, 15 min) at the start: ${loadText()}`);
  for (const channel of others) await measure('first', channel);
  for (let r = 0; r < rounds; r++) {
    for (const channel of channels) await measure('again', channel);
  }
  await endLife();
  await beside.restartProgram();
  await beside.reloadBrowser();
  await ready();
  for (const channel of others) await measure('warm', channel);
  await endLife();

  // The engine alone in the program's place and Chromium, both on fresh pages.
  engine = await engineBeside(beside, { exe });
  await beside.reloadBrowser();
  for (const side of [engine, browser]) {
    await side.until(guildOpen, { name: 'Pomiary', first: start.id });
  }
  for (const channel of others) await measure('first', channel);
  for (let r = 0; r < rounds; r++) {
    for (const channel of channels) await measure('again', channel);
  }

  console.log(`${CHANNELS} channels of ${PER_CHANNEL} messages; ${rounds} rounds of opening again`);
  console.log(`windows of ${beside.size.width} x ${beside.size.height}`);
  if (engineAlone) console.log("the program's host answered nothing: the engine alone");
  work.print();
  figures.print({ goals });
  console.log("the program's engine alone in its place, beside Chromium:");
  alone.print({ first: 'engine' });
  for (const [kind, list] of Object.entries(openings)) printCommands(kind, list);
  console.log(`load average (1, 5, 15 min) at the end: ${loadText()}`);
} finally {
  await engine?.stop();
  await beside.close();
  await standIn.close();
}
