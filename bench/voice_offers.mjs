#!/usr/bin/env node
// A call member's signalling of his own making against the real program: alice (the program,
// signed in, in Lobby) and bob, a plain Socket.IO client signed in to the stand-in and in the same
// voice channel, who sends her what ui/e2e/voiceCheck.mjs's `junkSignalling` makes of her own
// offer to him. Each attack goes to a fresh program and is timed from its first event until the
// page has had them all (bob's speaking, sent after them, shows) and is quiet again (2 s without
// a frame gap over 100 ms): the longest frame gap, the renderer's
// memory before, at its peak and after, the web engine's ERROR lines in the program's output and
// the peer connections the page made; beside the same span of the same page idle (the baseline:
// the work the page should do for the attack is none). The attacks:
//   - big: five offers of 875 audio sections, 99 KB each (the server's limit is 100,000);
//   - junk: about 2,000 junk offers, answers and candidates (all kinds but the two others);
//   - unknown kind: one offer with a section of a kind no call has.
// Medians of `rounds` (default 3), each a fresh program; the load goes with every figure.
//
//   node bench/voice_offers.mjs [build/kolvane] [rounds]     (inside a network namespace)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { ENGINE_ERROR, startCallProgram } from '../tests/voice/call_program.mjs';
import {
  LOBBY,
  channelColumnProps,
  junkSignalling,
  ownOffer,
  recordPeerConnections,
} from '../ui/e2e/voiceCheck.mjs';
import { median, memoryKiB, renderers, tree } from './process_tree.mjs';
import { machineLoad } from './sides.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const ROUNDS = Number(process.argv[3] ?? 3);
const QUIET_MS = 2000;
const GAP_MS = 100;
const LIMIT_MS = 180000;
const BARRIER_MS = 30000;
const ATTACKS = {
  big: (kind) => kind === '875 sections',
  junk: (kind) => kind !== '875 sections' && kind !== 'unknown section kind',
  'unknown kind': (kind) => kind === 'unknown section kind',
};

/** Page script: the longest gap between frames since `__frames.reset()`, and the last frame. */
function recordFrames() {
  const frames = { max: 0, last: 0 };
  frames.reset = () => {
    frames.max = 0;
    frames.last = performance.now();
  };
  const step = (t) => {
    if (frames.last) frames.max = Math.max(frames.max, t - frames.last);
    frames.last = t;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  window.__frames = frames;
}

const pageValue = async (host, expression) => (await host.evaluate(expression)).value;
const rendererMiB = (host) => memoryKiB(renderers(tree(host.child.pid))).rss / 1024;

/** bob's client in Lobby, and the program signed in as alice who joins him there. */
async function start() {
  const standIn = await startStandIn();
  const { host, bob } = await startCallProgram(exe, standIn, {
    scripts: [recordPeerConnections, recordFrames],
    limitMs: LIMIT_MS,
  });
  const offered = bob.next('user-connected');
  await host.evaluate(`(${channelColumnProps})().onJoinVoiceChannel(${JSON.stringify(LOBBY)})`);
  const alice = await offered;
  // What bob's attack is made of: a real offer of the program's engine.
  const offer = await pageValue(host, `(${ownOffer})()`);
  const stop = async () => {
    bob.socket.close();
    await host.stop();
    await standIn.close();
  };
  return { host, bob, alice, offer, stop };
}

/**
 * Resets the frame record, runs `action` and waits until the page has drawn frames without a gap
 * over GAP_MS for QUIET_MS; answers the span, the longest gap and the renderer's peak memory.
 */
async function untilQuiet(host, action) {
  await pageValue(host, 'window.__frames.reset()');
  const started = performance.now();
  let peak = rendererMiB(host);
  let quietSince = null;
  let maxGap = 0;
  await action();
  for (;;) {
    peak = Math.max(peak, rendererMiB(host));
    const now = performance.now();
    if (now - started > LIMIT_MS) return { ms: null, maxGap, peak };
    // A page that cannot answer is not quiet.
    const f = await Promise.race([
      pageValue(
        host,
        '({ max: window.__frames.max, since: performance.now() - window.__frames.last })',
      ),
      new Promise((r) => setTimeout(() => r(null), 1000)),
    ]).catch(() => null);
    if (f) maxGap = Math.max(maxGap, f.max, f.since);
    const calm = f && f.since < GAP_MS;
    if (calm && f.max < GAP_MS) quietSince ??= now;
    else quietSince = null;
    if (calm && f.max >= GAP_MS) await pageValue(host, 'window.__frames.reset()');
    if (quietSince !== null && now - quietSince >= QUIET_MS) {
      return { ms: quietSince - started, maxGap, peak };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function round(attack) {
  const side = await start();
  const { host, bob, alice, offer } = side;
  try {
    const idle = await untilQuiet(host, async () => {});
    const events = junkSignalling(offer).filter(([kind]) => ATTACKS[attack](kind));
    const made = await pageValue(host, 'window.__pcs.length');
    const before = {
      err: host.stderr.length,
      out: host.stdout.length,
      mib: rendererMiB(host),
    };
    const pid = renderers(tree(host.child.pid)).join(',');
    const hit = await untilQuiet(host, async () => {
      for (const [, event, payload] of events) {
        bob.socket.emit(event, {
          target: alice,
          caller: bob.socket.id,
          ...payload,
        });
      }
    });
    const output = host.stderr.slice(before.err) + host.stdout.slice(before.out);
    const pcs = await pageValue(host, 'window.__pcs.length').catch(() => null);
    return {
      events: events.length,
      idleGap: idle.maxGap,
      gap: hit.maxGap,
      ms: hit.ms,
      mib: [before.mib, hit.peak, rendererMiB(host)],
      engineLines: output.split('\n').filter((l) => ENGINE_ERROR.test(l)).length,
      connections: pcs === null ? 'page gone' : pcs - made,
      rendererReplaced: renderers(tree(host.child.pid)).join(',') !== pid,
    };
  } finally {
    await side.stop();
  }
}

const f0 = (x) => (x === null ? '—' : x.toFixed(0));
console.log(`a call member's crafted signalling against ${exe}; ${machineLoad()}`);
for (const attack of Object.keys(ATTACKS)) {
  const runs = [];
  for (let i = 0; i < ROUNDS; i++) runs.push(await round(attack));
  const m = (pick) => median(runs.map(pick));
  const quietTimes = runs.map((r) => r.ms);
  console.log(
    `${attack} (${runs[0].events} events): longest frame gap ${f0(m((r) => r.gap))} ms ` +
      `(idle ${f0(m((r) => r.idleGap))} ms), quiet again after ` +
      `${quietTimes.includes(null) ? `more than ${LIMIT_MS / 1000} s in some rounds` : `${f0(m((r) => r.ms))} ms`}; ` +
      `renderer ${f0(m((r) => r.mib[0]))} → peak ${f0(m((r) => r.mib[1]))} → ` +
      `${f0(m((r) => r.mib[2]))} MiB; engine ERROR lines ${m((r) => r.engineLines)}; ` +
      `connections made ${runs.map((r) => r.connections).join('/')}; renderer replaced ` +
      `${runs.filter((r) => r.rendererReplaced).length}/${runs.length}; ${machineLoad()}`,
  );
}
