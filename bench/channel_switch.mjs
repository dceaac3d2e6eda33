// Opening channels of 200 messages in the real program under Xvfb beside the same interface in
// headless Debian Chromium (bench/beside.mjs), both signed in as alice on one stand-in, in one
// run, turns alternating: from the click on a channel to the frame after its newest message is
// drawn, for a first opening (the cache empty), for opening again, and for first openings after
// a restart, when the program's cache holds the history and the browser, reloaded, has none.
// The program's host commands on the way are counted and timed.
//
//   node bench/channel_switch.mjs [build/kolvane] [rounds] [--engine]
//   (inside the worktree's network namespace; --engine: the program's host answers nothing, so
//   the figures show the engine alone)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import {
  benchArgs,
  Figures,
  guildOpen,
  loadText,
  newestDrawn,
  seedGuild,
  spread,
  startBeside,
} from './beside.mjs';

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
 * In the program's page: notes each host command and how long its answer took. The bridge is
 * frozen, so the calls are read from the events it passes them by.
 */
function countHostCalls() {
  if (window.__benchCalls) return true;
  const started = new Map();
  window.__benchCalls = [];
  window.addEventListener('__kolvane_call', (e) => {
    const [id, command] = String(e.detail).split('\n', 2);
    started.set(id, { command, start: performance.now() });
  });
  window.addEventListener('__kolvane_message', (e) => {
    let answer;
    try {
      answer = JSON.parse(e.detail).answer;
    } catch {
      return;
    }
    const call = started.get(String(answer));
    if (!call) return;
    started.delete(String(answer));
    window.__benchCalls.push({
      command: call.command,
      ms: performance.now() - call.start,
    });
  });
  return true;
}

const takeCalls = () => window.__benchCalls.splice(0);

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
const calls = { first: [], again: [], warm: [] };
const commands = new Map();
let turn = 0;
const measure = async (kind, channel) => {
  for (const side of beside.sides(turn++)) {
    if (side === program) await program.run(takeCalls);
    const { ms } = await side.clickToFrame(
      `.channel-item-container[data-channel-id="${channel.id}"]`,
      newestDrawn,
      channel,
    );
    figures.add(kinds[kind], side.name, ms);
    if (side !== program) continue;
    const made = await program.run(takeCalls);
    calls[kind].push(made.length);
    for (const call of made) {
      if (!commands.has(call.command)) commands.set(call.command, []);
      commands.get(call.command).push(call.ms);
    }
  }
};

try {
  await ready();
  console.log(`load average (1, 5, 15 min) at the start: ${loadText()}`);
  for (const channel of others) await measure('first', channel);
  for (let r = 0; r < rounds; r++) {
    for (const channel of channels) await measure('again', channel);
  }
  await beside.restartProgram();
  await beside.reloadBrowser();
  await ready();
  for (const channel of others) await measure('warm', channel);

  console.log(`${CHANNELS} channels of ${PER_CHANNEL} messages; ${rounds} rounds of opening again`);
  console.log(`windows of ${beside.size.width} x ${beside.size.height}`);
  if (engineAlone) console.log("the program's host answered nothing: the engine alone");
  figures.print({ goals });
  for (const [kind, made] of Object.entries(calls)) {
    const mean = made.reduce((a, b) => a + b, 0) / made.length;
    console.log(`host commands per opening, ${kind}: ${mean.toFixed(1)}`);
  }
  for (const [command, times] of commands) {
    console.log(
      `  ${command.padEnd(24)} ${String(times.length).padStart(4)} calls, ${spread(times)}`,
    );
  }
  console.log(`load average (1, 5, 15 min) at the end: ${loadText()}`);
} finally {
  await beside.close();
  await standIn.close();
}
