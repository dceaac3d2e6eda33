#!/usr/bin/env node
// Calls in a full mesh against the stand-in chat server, the real program joining last:
//  - for 2 to 5 clients, the time from the newcomer's click on the voice channel (the others'
//    audio already flowing) to audio flowing between every pair: the first packets on the last
//    of the newcomer's connections, on either end, as each page saw them come (it reads its
//    connection's statistics every 5 ms from ICE up until they do); beside it, when the bench's
//    own poll of every page (every 25 ms, round trips to five pages) confirmed it; then the CPU
//    of each page's own process over 30 s;
//  - "ours": the others are the built interface in Debian Chromium (a browser each, so each
//    page's process is its own; without the page's icon, see `othersInterface`), the newcomer
//    the real program signed in;
//  - "bare": the same people on a bare page, signed in before the click as the interface is; its
//    join does what any page must for the same result: asks the capture and the relay list,
//    joins the room, builds the audio graph with a gate analyser, and answers each member's offer
//    once the relay list is in, candidates trickled both ways through the stand-in, Opus at the
//    interface's 64 kbit/s; the newcomer's bare page runs in the program's own engine (on its
//    sign-in screen);
//  - that both sides did the same work, checked and printed for every join: the newcomer's one
//    capture, one relay list and one join, a connection made, a description set and ICE up per
//    member, Opus at 64 kbit/s on each of its connections, and audio flowing on every pair; and
//    where the newcomer's time went: its steps, in ms after the click (`traceSteps`), for each
//    side;
//  - 30 joins and leaves of the program beside one browser client, after which it holds no
//    open connection, live track or audio context, and its heap has grown by less than 5 MB.
// Each round starts each side afresh (the side that goes first alternates) and joins once cold
// (the engine has made no call yet) and `WARM` (3) times more, each after a leave; medians of
// the cold joins and of the warm ones, over `repeats` rounds. The CPU is measured on the first.
// Usage (inside the network namespace, like the tests):
//   node bench/voice_mesh.mjs [build/kolvane] [CPU seconds] [repeats] [--engine] [--chromium]
//     [--alone] [--apart] [--visited]
//   SIZES=2,5 WARM=3 ... picks the sizes and the warm joins per round. With --engine, the
//   interface also joins in the program's engine alone, as a third side: what of the ratio to
//   the bare page (which runs in the program's engine too) is the program's and what the
//   interface's in that engine. With --alone, the program's interface also joins the others on
//   bare pages: what of the ratio is the newcomer's own and what the others' interface's, which
//   here shares the machine with it. With --chromium, the interface also joins from Debian's
//   Chromium beside the same others: with --engine, what of the ratio is the engine's own.
//   With --apart, every side's newcomer runs on half of the machine's cores and everything else
//   (the others, the stand-in) on the other half, as on machines of their own. With --visited,
//   a member comes into the others' call and leaves again before each side's first click, so
//   that the others have taken a join before, as in a call that has gone on a while.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { availableParallelism, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { dist, ensureDist, startE2E, ui, until } from '../ui/e2e/harness.mjs';
import { serveFolder } from '../ui/e2e/serveFolder.mjs';
import { CALL_SWITCHES, LOBBY, recordPeerConnections } from '../ui/e2e/voiceCheck.mjs';
import { watchSocketFrames } from '../ui/e2e/socketFrames.mjs';
import { signIn } from '../tests/app/program_support.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import { cpuSeconds, median, processKind, renderers, tree } from './process_tree.mjs';
import { machineLoad, openEnginePage, programDrawing, programEnv } from './sides.mjs';

// With no session bus, Chromium forks itself for dbus-launch whenever a call's connection comes up
// or ends (its wake lock), stalling the whole browser for 50-150 ms; the program keeps libdbus
// from that, and the browsers here run as on a desktop whose bus answers at once.
process.env.DBUS_SESSION_BUS_ADDRESS ??= 'disabled:';

const args = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const exe = resolve(args[0] ?? 'build/kolvane');
const CPU_SECONDS = Number(args[1] ?? 30);
const REPEATS = Number(args[2] ?? 3);
/** With --engine, the interface also joins in the program's engine alone (a third side). */
const ENGINE_ALONE = process.argv.includes('--engine');
/** With --alone, the program's interface joins the others on bare pages (another side). */
const OURS_ALONE = process.argv.includes('--alone');
/**
 * With --chromium, the same interface joins from Debian's Chromium beside the same others (a
 * side that tells the engine's share from the interface's: the engine alone against it).
 */
const CHROMIUM_NEWCOMER = process.argv.includes('--chromium');
/** With --apart, the newcomer's processes on cores of their own (see `pin`). */
const APART = process.argv.includes('--apart');
const HALF = Math.floor(availableParallelism() / 2);
const NEWCOMER_CORES = `0-${HALF - 1}`;
const OTHER_CORES = `${HALF}-${availableParallelism() - 1}`;
const SIDES = [
  'ours',
  ...(ENGINE_ALONE ? ['engine'] : []),
  ...(CHROMIUM_NEWCOMER ? ['chromium'] : []),
  ...(OURS_ALONE ? ['alone'] : []),
  'bare',
];
const MEASURE = {
  ours: (n, withCpu) => measureOurs(n, withCpu),
  engine: (n, withCpu) => measureOurs(n, withCpu, { engineAlone: true }),
  chromium: (n, withCpu) => measureOurs(n, withCpu, { chromiumNewcomer: true }),
  alone: (n, withCpu) => measureBare(n, withCpu, { interfaceNewcomer: true }),
  bare: (n, withCpu) => measureBare(n, withCpu),
};
const SIZES = (process.env.SIZES ?? '2,3,4,5').split(',').map(Number);
const CYCLES = 30;
/** Joins after the first, each after a leave, per start of the program. */
const WARM = Number(process.env.WARM ?? 3);
const FAKE_MIC = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];
const USERS = ['alice', 'bob', 'karolina', 'dawid', 'ewa'];
/** With --visited, who comes into the others' call and leaves before the first click. */
const VISITED = process.argv.includes('--visited');
const VISITOR = 'filip';
const ACCOUNTS = [...USERS, ...(VISITED ? [VISITOR] : [])].map((username, i) => ({
  sub: `20000000000000000000${i}`,
  email: `${username}@example.test`,
  name: username,
  username,
}));
const SOCKET_IO = readFileSync(
  join(ui, 'node_modules/socket.io-client/dist/socket.io.min.js'),
  'utf8',
);

/** Init script: keeps the page's captures and audio contexts, to count what stays open. */
function recordMedia() {
  window.__streams = [];
  window.__contexts = [];
  const capture = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (c) => {
    const s = await capture(c);
    window.__streams.push(s);
    return s;
  };
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      window.__contexts.push(this);
    }
  };
}

/**
 * Init script: the steps of a join as the page takes them, in `window.__steps` (ms of
 * performance.now): the capture and the relay list asked and got, each connection made, the far
 * side's description set, our answer set, ICE connected, and the first of each after the click
 * (`window.__clickAt`).
 */
function traceSteps(watchFrames) {
  const steps = (window.__steps = []);
  // Wall-clock ms, so the steps of the pages of one machine can be read side by side.
  const note = (what) => steps.push({ what, t: performance.timeOrigin + performance.now() });
  const wrap = (owner, name, before, after) => {
    const original = owner[name];
    owner[name] = function (...args) {
      if (before) note(before);
      const result = original.apply(this, args);
      if (after && result && typeof result.then === 'function') result.then(() => note(after));
      return result;
    };
  };
  wrap(navigator.mediaDevices, 'getUserMedia', 'capture asked', 'capture got');
  const fetchOriginal = window.fetch;
  window.fetch = function (input, ...rest) {
    const relay = String(input?.url ?? input).includes('/api/turn-credentials');
    if (relay) note('relays asked');
    const result = fetchOriginal.call(this, input, ...rest);
    if (relay) result.then((r) => r.clone().json()).then(() => note('relays got'));
    return result;
  };
  const proto = window.RTCPeerConnection.prototype;
  wrap(proto, 'setRemoteDescription', 'description in', 'description set');
  wrap(proto, 'setLocalDescription', null, 'own description set');
  const Made = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Made {
    constructor(...args) {
      super(...args);
      note('connection made');
      let listening = false;
      this.addEventListener('iceconnectionstatechange', () => {
        // Under load the state can be past 'connected' by the time its event is handled.
        if (!['connected', 'completed'].includes(this.iceConnectionState) || listening) return;
        note('ICE connected');
        listening = true;
        // Read on the page's thread at once, as the bench's poll would be, but without its
        // round trip: when this end first had the far side's sound.
        const look = async () => {
          if (this.connectionState === 'closed') return;
          let packets = 0;
          (await this.getStats()).forEach((r) => {
            if (r.type === 'inbound-rtp' && r.kind === 'audio') packets += r.packetsReceived ?? 0;
          });
          if (packets > 0) note('audio in');
          else setTimeout(look, 5);
        };
        void look();
      });
    }
  };
  const joinSent = (data) => {
    if (typeof data === 'string' && data.includes('"join-room"')) note('join sent');
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    joinSent(data);
    return send.call(this, data);
  };
  // The interface's connection sends from its worker, which also fetches the relay list.
  watchFrames?.(
    () => {},
    joinSent,
    (url, phase) => {
      if (url.includes('/api/turn-credentials'))
        note(phase === 'asked' ? 'relays asked' : 'relays got');
    },
  );
}

/** `traceSteps` as an init script's source, with the interface's connection watched. */
const TRACE_STEPS = `(${traceSteps})(${watchSocketFrames});`;

/** Page function: after the click at `clickAt`, when each step came first and last (ms), and how often. */
function stepTimes(clickAt) {
  const out = {};
  for (const { what, t } of window.__steps ?? []) {
    if (t < clickAt) continue;
    const ms = t - clickAt;
    const s = (out[what] ??= { first: ms, last: ms, count: 0 });
    s.last = ms;
    s.count += 1;
  }
  return out;
}

/** Page function: connections whose audio flows (ICE up, packets in). */
async function flowing() {
  let count = 0;
  for (const pc of window.__pcs ?? []) {
    if (pc.connectionState === 'closed') continue;
    if (!['connected', 'completed'].includes(pc.iceConnectionState)) continue;
    let packets = 0;
    (await pc.getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'audio') packets += r.packetsReceived ?? 0;
    });
    if (packets > 0) count += 1;
  }
  return count;
}

/**
 * The bare client (page script, after the Socket.IO client): signed in at `setup`; `join` does
 * what any page must to take part: asks the relay list and the capture, joins the room at once,
 * builds the audio graph (capture, gain, destination, a gate analyser read every frame) and
 * answers each member's offer once the relay list is in (the members already there offer;
 * candidates trickle as they are found), Opus capped at the interface's 64 kbit/s; each peer
 * plays through a muted element (so that the engine delivers its samples) and a gain in the
 * graph's context.
 */
const BARE_CLIENT = `window.bare = (() => {
  const peers = {};
  const bare = { peers };
  bare.setup = async (url, token, username) => {
    const socket = io(url, { transports: ['polling', 'websocket'] });
    bare.socket = socket;
    let out = null;
    let ctx = null;
    let relays = null;
    const peer = async (id) => {
      const iceServers = await relays;
      peers[id]?.close();
      const pc = new RTCPeerConnection({ iceServers });
      for (const t of out.getTracks()) pc.addTrack(t, out);
      pc.createDataChannel('fileTransfer');
      pc.onicecandidate = (e) => {
        if (e.candidate) socket.emit('ice-candidate', { target: id, caller: socket.id, candidate: e.candidate.toJSON() });
      };
      pc.ontrack = (e) => {
        const el = new Audio();
        el.muted = true;
        el.srcObject = e.streams[0];
        el.play();
        const g = ctx.createGain();
        ctx.createMediaStreamSource(e.streams[0]).connect(g);
        g.connect(ctx.destination);
      };
      pc.pending = [];
      peers[id] = pc;
      return pc;
    };
    const described = async (pc) => { for (const c of pc.pending.splice(0)) await pc.addIceCandidate(c); };
    // Opus at 64 kbit/s, as the interface sends it: capped in the description and at the sender.
    const send = async (pc, type, description, target) => {
      const sdp = description.sdp.split('\\n').map((line) => /^a=fmtp:\\S+ .*useinbandfec=1/.test(line)
        ? line.replace(/\\r?$/, (end) => ';maxaveragebitrate=64000' + end) : line).join('\\n');
      await pc.setLocalDescription({ type, sdp });
      socket.emit(type, { target, caller: socket.id, sdp: pc.localDescription.toJSON() });
      const sender = pc.getSenders().find((s) => s.track && s.track.kind === 'audio');
      const params = sender.getParameters();
      params.encodings[0].maxBitrate = 64000;
      await sender.setParameters(params);
    };
    socket.on('user-connected', async (id) => {
      const pc = await peer(id);
      await send(pc, 'offer', await pc.createOffer(), id);
    });
    socket.on('offer', async ({ caller, sdp }) => {
      const pc = await peer(caller);
      await pc.setRemoteDescription(sdp);
      await described(pc);
      await send(pc, 'answer', await pc.createAnswer(), caller);
    });
    socket.on('answer', async ({ caller, sdp }) => {
      const pc = peers[caller];
      await pc.setRemoteDescription(sdp);
      await described(pc);
    });
    socket.on('ice-candidate', async ({ caller, candidate }) => {
      const pc = peers[caller];
      if (!pc) return;
      if (pc.remoteDescription) await pc.addIceCandidate(candidate);
      else pc.pending.push(candidate);
    });
    await new Promise((resolve) => {
      socket.once('login-success', resolve);
      socket.emit('session-login', { token, roomId: 'Ogólny' });
    });
    let left = [];
    bare.leave = () => {
      for (const pc of Object.values(peers)) pc.close();
      for (const id of Object.keys(peers)) delete peers[id];
      for (const end of left.splice(0)) end();
      socket.emit('leave-room', { roomId: '${LOBBY}' });
    };
    bare.join = () => {
      relays = fetch(url + '/api/turn-credentials')
        .then((r) => r.json())
        .then((list) => (Array.isArray(list) ? list : []), () => []);
      const capture = navigator.mediaDevices.getUserMedia({ audio: {
        echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
      socket.emit('join-room', { roomId: '${LOBBY}', username });
      ctx = new AudioContext();
      const gain = ctx.createGain();
      const dest = ctx.createMediaStreamDestination();
      gain.connect(dest);
      out = dest.stream;
      const own = ctx;
      left.push(() => own.close());
      return capture.then((mic) => {
        ctx.createMediaStreamSource(mic).connect(gain);
        const gate = new AudioContext();
        const analyser = gate.createAnalyser();
        analyser.fftSize = 256;
        gate.createMediaStreamSource(mic).connect(analyser);
        const bins = new Uint8Array(128);
        let on = true;
        const frame = () => { if (!on) return; analyser.getByteFrequencyData(bins); requestAnimationFrame(frame); };
        frame();
        left.push(() => { on = false; gate.close(); for (const t of mic.getTracks()) t.stop(); });
      });
    };
  };
  return bare;
})()`;

const BARE_PAGE = `<!doctype html><script src="/socket.io.js"></script><script>
window.__pcs = [];
const Original = window.RTCPeerConnection;
window.RTCPeerConnection = class extends Original {
  constructor(...args) { super(...args); window.__pcs.push(this); }
};
${BARE_CLIENT};
</script>`;

/** CPU of each page's own process over the measuring time, in % of a core. */
async function pageCpu(processGroups) {
  const pids = processGroups.map((root) =>
    renderers(tree(root)).filter((pid) => processKind(pid, []) !== 'browser-ui'),
  );
  const before = pids.map((group) => group.map(cpuSeconds));
  const started = Date.now();
  await new Promise((r) => setTimeout(r, CPU_SECONDS * 1000));
  const seconds = (Date.now() - started) / 1000;
  return pids.map((group, i) => {
    const used = group.map(cpuSeconds).reduce((a, x) => a + x, 0);
    return ((used - before[i].reduce((a, x) => a + x, 0)) / seconds) * 100;
  });
}

/** Debian Chromium's browser processes started by this process, newest last. */
function browserRoots() {
  return tree(process.pid)
    .filter((pid) => {
      try {
        // With no session bus Chromium retitles itself: its arguments then stand apart by spaces.
        const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/)[0];
        return cmd.endsWith('/chromium');
      } catch {
        return false;
      }
    })
    .filter((pid) => {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === process.pid;
    });
}

async function allFlowing(evaluators, n) {
  const counts = await Promise.all(evaluators.map((evaluate) => evaluate(`(${flowing})()`)));
  return counts.every((c) => c === n - 1);
}

/** The program with a fake microphone, signed in as `username` (the interface) or not (bare). */
async function startProgram(standIn, username, { interfaceCall }) {
  const host = await startHost(exe, {
    env: {
      ...programEnv(standIn),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: ['--use-fake-device-for-media-stream', ...CALL_SWITCHES].join(
        ' ',
      ),
    },
  });
  await host.connect();
  await host.startupWindowShown();
  await host.send('Page.enable');
  for (const source of [`(${recordPeerConnections})();`, `(${recordMedia})();`, TRACE_STEPS]) {
    await host.send('Page.addScriptToEvaluateOnNewDocument', { source });
  }
  if (interfaceCall) {
    await signIn(host, standIn, username);
    await host.waitFor('document.querySelector(".voice-channel") !== null');
  } else {
    await host.evaluate('location.reload()').catch(() => {});
    await host.waitFor('document.querySelector(".app-root") !== null');
  }
  const evaluate = async (expression) => {
    const r = await host.evaluate(expression);
    if ('rejected' in r) throw new Error(`the program: ${JSON.stringify(r.rejected)}`);
    return r.value;
  };
  return { host, evaluate };
}

/** Page function: whether each open connection carries Opus at 64 kbit/s both ways. */
function cappedConnections() {
  const capped = (d) => Boolean(d && d.sdp.includes('maxaveragebitrate=64000'));
  return window.__pcs
    .filter((pc) => pc.connectionState !== 'closed')
    .map(
      (pc) =>
        capped(pc.localDescription) &&
        capped(pc.remoteDescription) &&
        pc
          .getSenders()
          .some((s) => s.track && s.getParameters().encodings[0]?.maxBitrate === 64000),
    );
}

/**
 * Joins of the newcomer: the first (cold: the engine has made no call yet) and `WARM` more, each
 * after a leave; for each, the seconds from the click to audio flowing on every pair, and the
 * newcomer's steps. `join` and `leave` drive the newcomer; `others` evaluate in the others' pages.
 */
async function joins(n, { evaluate, join, leave, others, standIn, newcomerRoot }) {
  const out = [];
  // Each other has seen the first sound on its connections to the rest before the first click,
  // or it may note it after the click, as if it were the join's.
  await until(
    async () =>
      (
        await Promise.all(
          others.map((e) =>
            e(`(window.__steps ?? []).filter((s) => s.what === 'audio in').length`),
          ),
        )
      ).every((count) => count >= n - 2),
    30000,
    "the others' first sound among themselves",
  );
  for (let i = 0; i <= WARM; i++) {
    if (i > 0) {
      await leave();
      await until(
        () => standIn.voice.participants(LOBBY).length === n - 1,
        30000,
        'the newcomer left',
      );
    }
    // Any process the newcomer started since the last join moves too.
    if (APART) pin(tree(newcomerRoot), NEWCOMER_CORES);
    const start = performance.now();
    await evaluate(
      `(window.__clickAt = performance.timeOrigin + performance.now(), ${join}, true)`,
    );
    await until(
      () => allFlowing([...others, evaluate], n),
      30000,
      'audio between every pair',
    ).catch(async (error) => {
      const states = await evaluate(
        `window.__pcs.map((pc) => [pc.connectionState, pc.iceConnectionState, pc.signalingState])`,
      );
      const steps = await evaluate(`(${stepTimes})(window.__clickAt)`);
      error.message += `; the newcomer's connections ${JSON.stringify(states)}, steps ${JSON.stringify(steps)}`;
      throw error;
    });
    const polled = (performance.now() - start) / 1000;
    const clickAt = await evaluate('window.__clickAt');
    // Every pair heard on both ends: the newcomer on each of its connections, each other on its
    // new one. A page's own look may come a turn after the bench's poll saw the packets.
    let steps, theirs, ends;
    const heardAll = async () => {
      theirs = await Promise.all(others.map((e) => e(`(${stepTimes})(${clickAt})`)));
      steps = await evaluate(`(${stepTimes})(${clickAt})`);
      ends = [steps, ...theirs].map((s) => s['audio in']);
      return ends[0]?.count === n - 1 && ends.slice(1).every((e) => e?.count === 1);
    };
    await until(heardAll, 5000, 'the first sound on every end').catch((error) => {
      error.message += `: ${JSON.stringify(ends)}`;
      throw error;
    });
    // Both sides send the same sound: Opus capped at 64 kbit/s both ways on every connection.
    const capped = await evaluate(`(${cappedConnections})()`);
    if (capped.length !== n - 1 || !capped.every(Boolean)) {
      throw new Error(`the newcomer's connections not all at 64 kbit/s: ${JSON.stringify(capped)}`);
    }
    const ready = Math.max(...ends.map((e) => e.last)) / 1000;
    out.push({ ready, polled, steps, theirs });
  }
  return out;
}

/**
 * The Chromium switches and way of drawing the program was started with (the engine page adds the
 * program's own as the program does), and the size of its page.
 */
async function programDrawingOnce(standIn) {
  const { host, evaluate } = await startProgram(standIn, null, { interfaceCall: false });
  try {
    const drawing = programDrawing({ processes: () => tree(host.child.pid) });
    // The program grants the microphone itself, which also lets the page's connections name
    // their plain addresses; alone, the engine's switches do both.
    const flags = (drawing.QTWEBENGINE_CHROMIUM_FLAGS ?? '').split(' ').filter(Boolean);
    const features = flags.findIndex((f) => f.startsWith('--disable-features='));
    if (features < 0) flags.push('--disable-features=WebRtcHideLocalIpsWithMdns');
    else flags[features] += ',WebRtcHideLocalIpsWithMdns';
    drawing.QTWEBENGINE_CHROMIUM_FLAGS = [...flags, '--use-fake-ui-for-media-stream'].join(' ');
    const size = await evaluate('({ width: innerWidth, height: innerHeight })');
    return { drawing, size };
  } finally {
    await host.stop();
  }
}

/** How the interface joins the call (its voice channel's click) and leaves it (its panel). */
function interfaceJoin(program) {
  return {
    join: `document.querySelector('.voice-channel').click()`,
    leave: async () => {
      await program.evaluate(`(document.querySelector('.voice-disconnect').click(), true)`);
      await program.host.waitFor('!document.querySelector(".voice-controls-panel")');
    },
  };
}

/**
 * The visitor (`open` makes it: `evaluate`, `join`, `leave`, `close`) joins the others' call
 * until every other hears it, then leaves, and the bench waits until every other has let its
 * connection to it go.
 */
async function visit(n, others, standIn, open) {
  const visitor = await open();
  await visitor.join();
  await until(() => allFlowing([visitor.evaluate], n), 30000, 'the visitor heard by the others');
  await visitor.leave();
  await until(() => standIn.voice.participants(LOBBY).length === n - 1, 30000, 'the visitor gone');
  await visitor.close();
  await until(
    () => allFlowing(others, n - 1),
    30000,
    "the others' connections to the visitor gone",
  );
}

/** `user` signed in to the interface in a Chromium of his own (see `othersInterface`). */
async function interfacePage(e2e, user, more = []) {
  const page = await e2e.client(user, {
    url: `${othersSite.url}/`,
    browserArgs: [...CALL_SWITCHES, ...FAKE_MIC],
    initScripts: [[recordPeerConnections], ...more.map((f) => [f]), [TRACE_STEPS]],
  });
  await page.waitForFunction(() => document.querySelector('.voice-channel'));
  return page;
}

/**
 * Our interface: the others in Chromium join Lobby one after another, then the newcomer: the
 * program, or (`engineAlone`) the same interface in the program's engine with nothing of the
 * program around it (bench/tools/engine_page.cpp), to tell the engine's share from the host's,
 * or (`chromiumNewcomer`) the same interface in Debian's Chromium, to tell the engine's share
 * from the interface's.
 */
async function measureOurs(n, withCpu, { engineAlone = false, chromiumNewcomer = false } = {}) {
  const e2e = await startE2E({ standInOptions: { accounts: ACCOUNTS } });
  let program;
  try {
    if (chromiumNewcomer) {
      const before = browserRoots();
      const page = await interfacePage(e2e, USERS[n - 1], [recordMedia]);
      const [root] = browserRoots().filter((pid) => !before.includes(pid));
      program = {
        host: { child: { pid: root }, waitFor: (e) => page.waitForFunction(e), stop() {} },
        evaluate: (e) => page.evaluate(e),
      };
    } else if (engineAlone) {
      const { drawing, size } = await programDrawingOnce(e2e.standIn);
      const side = await openEnginePage({
        exe,
        e2e,
        standIn: e2e.standIn,
        username: USERS[n - 1],
        size,
        drawing,
        initScripts: [...[recordPeerConnections, recordMedia].map((f) => `(${f})();`), TRACE_STEPS],
      });
      await side.waitFor('document.querySelector(".voice-channel") !== null');
      program = {
        host: { child: { pid: side.root() }, waitFor: (e) => side.waitFor(e), stop: side.stop },
        evaluate: side.evaluate,
      };
    } else {
      program = await startProgram(e2e.standIn, USERS[n - 1], { interfaceCall: true });
    }
    const pages = [];
    const harness = browserRoots();
    for (const user of USERS.slice(0, n - 1)) pages.push(await interfacePage(e2e, user));
    const roots = browserRoots().filter((pid) => !harness.includes(pid));
    for (const p of pages) {
      await p.evaluate(() => document.querySelector('.voice-channel').click());
      await p.waitForFunction(() => document.querySelector('.voice-controls-panel'));
    }
    const others = pages.map((p) => (expression) => p.evaluate(expression));
    await until(
      () => e2e.standIn.voice.participants(LOBBY).length === n - 1,
      30000,
      'the others in Lobby',
    );
    if (n > 2) await until(() => allFlowing(others, n - 1), 30000, 'audio among the others');
    if (VISITED) {
      await visit(n, others, e2e.standIn, async () => {
        const page = await interfacePage(e2e, VISITOR);
        const click = (selector) =>
          page.evaluate((s) => document.querySelector(s).click(), selector);
        return {
          evaluate: (expression) => page.evaluate(expression),
          join: () => click('.voice-channel'),
          leave: () => click('.voice-disconnect'),
          close: () => page.context().browser()?.close(),
        };
      });
    }
    const runs = await joins(n, {
      evaluate: program.evaluate,
      ...interfaceJoin(program),
      others,
      standIn: e2e.standIn,
      newcomerRoot: program.host.child.pid,
    });
    const cpu = withCpu ? await pageCpu([...roots, program.host.child.pid]) : null;
    return { runs, cpu };
  } finally {
    await program?.host.stop();
    await e2e.close();
  }
}

/**
 * The bare page: the same graph and mesh, the same signalling; the newcomer in the program, on a
 * bare page of its own or (`interfaceNewcomer`) in its interface.
 */
async function measureBare(n, withCpu, { interfaceNewcomer = false } = {}) {
  const e2e = await startE2E({ standInOptions: { accounts: ACCOUNTS } });
  const { standIn } = e2e;
  const program = await startProgram(standIn, USERS[n - 1], { interfaceCall: interfaceNewcomer });
  const token = (user) => standIn.directory.issueSessionToken(user);
  /** `user` signed in on a bare page in a Chromium of his own. */
  const barePage = async (user) => {
    const page = await e2e.client(null, {
      url: `${bareSite.url}/bare.html`,
      browserArgs: [...CALL_SWITCHES, ...FAKE_MIC],
      initScripts: [[TRACE_STEPS]],
    });
    await page.evaluate(
      ([url, t, u]) => window.bare.setup(url, t, u),
      [standIn.url, token(user), user],
    );
    return page;
  };
  try {
    const pages = [];
    const harness = browserRoots();
    for (const user of USERS.slice(0, n - 1)) pages.push(await barePage(user));
    const roots = browserRoots().filter((pid) => !harness.includes(pid));
    if (!interfaceNewcomer) {
      await program.evaluate(`(() => { window.__pcs = []; return true; })()`);
      await program.host.send('Runtime.evaluate', { expression: SOCKET_IO });
      await program.evaluate(`(${BARE_CLIENT}, true)`);
      await program.evaluate(
        `window.bare.setup(${JSON.stringify(standIn.url)}, ${JSON.stringify(token(USERS[n - 1]))}, ${JSON.stringify(USERS[n - 1])}).then(() => true)`,
      );
    }
    for (const p of pages) await p.evaluate(() => window.bare.join());
    const others = pages.map((p) => (expression) => p.evaluate(expression));
    await until(
      () => standIn.voice.participants(LOBBY).length === n - 1,
      30000,
      'bare: the others in Lobby',
    );
    if (n > 2) await until(() => allFlowing(others, n - 1), 30000, 'bare audio among the others');
    if (VISITED) {
      await visit(n, others, standIn, async () => {
        const page = await barePage(VISITOR);
        return {
          evaluate: (expression) => page.evaluate(expression),
          join: () => page.evaluate(() => window.bare.join()),
          leave: () => page.evaluate(() => (window.bare.leave(), true)),
          close: () => page.context().browser()?.close(),
        };
      });
    }
    const runs = await joins(n, {
      evaluate: program.evaluate,
      ...(interfaceNewcomer
        ? interfaceJoin(program)
        : {
            join: 'window.bare.join()',
            leave: () => program.evaluate('(window.bare.leave(), true)'),
          }),
      others,
      standIn,
      newcomerRoot: program.host.child.pid,
    });
    const cpu = withCpu ? await pageCpu([...roots, program.host.child.pid]) : null;
    return { runs, cpu };
  } finally {
    await program.host.stop();
    await e2e.close();
  }
}

/** The program joins and leaves 30 times beside a browser client; what it still holds after. */
async function measureCycles() {
  const e2e = await startE2E({ standInOptions: { accounts: ACCOUNTS } });
  const program = await startProgram(e2e.standIn, 'alice', { interfaceCall: true });
  try {
    const stayer = await e2e.client('bob', { browserArgs: [...CALL_SWITCHES, ...FAKE_MIC] });
    await stayer.waitForFunction(() => document.querySelector('.voice-channel'));
    await stayer.evaluate(() => document.querySelector('.voice-channel').click());
    const heap = async () => {
      await program.host.send('HeapProfiler.collectGarbage');
      return (await program.host.send('Runtime.getHeapUsage')).usedSize;
    };
    const cycle = async () => {
      await program.evaluate(`(document.querySelector('.voice-channel').click(), true)`);
      await until(
        async () => (await program.evaluate(`(${flowing})()`)) >= 1,
        30000,
        'audio in a cycle',
      );
      await program.evaluate(`(document.querySelector('.voice-disconnect').click(), true)`);
      await program.host.waitFor('!document.querySelector(".voice-controls-panel")');
    };
    // One round first, so what every page loads once is not counted as growth.
    await cycle();
    const heapBefore = await heap();
    for (let i = 1; i < CYCLES; i++) await cycle();
    await new Promise((r) => setTimeout(r, 500));
    const heapAfter = await heap();
    const held = await program.evaluate(`({
      connections: window.__pcs.filter((pc) => pc.connectionState !== 'closed').length,
      liveTracks: window.__streams
        .flatMap((s) => s.getTracks())
        .filter((t) => t.readyState === 'live').length,
      contexts: window.__contexts.filter((c) => c.state !== 'closed').length,
    })`);
    return { ...held, heapGrowthMB: (heapAfter - heapBefore) / 1024 / 1024 };
  } finally {
    await program.host.stop();
    await e2e.close();
  }
}

/**
 * The interface the others load: ui/dist without its icon. Chromium draws a page's icon at
 * 512 px for its desktop media controls each time the page's call sound starts (a 1 MB bitmap
 * its browser process then works on, 50-80 ms of its main thread per page and join, beside the
 * newcomer on the same cores); the program's engine does not, the bare page has no icon, and
 * the others stand in for other people's programs.
 */
function othersInterface(copy) {
  ensureDist();
  cpSync(dist, copy, { recursive: true });
  rmSync(join(copy, 'favicon.svg'));
  const index = join(copy, 'index.html');
  const html = readFileSync(index, 'utf8');
  const bare = html.replace(/\s*<link rel="icon"[^>]*>/, '');
  if (bare === html) throw new Error('the interface names no icon to leave out');
  writeFileSync(index, bare);
  return copy;
}

const spread = (values) =>
  `${median(values).toFixed(2)} s (${values.map((v) => v.toFixed(2)).join(', ')})`;
const cpuText = (list) =>
  `newcomer ${list.at(-1).toFixed(1)} %, others median ` +
  `${median(list.slice(0, -1)).toFixed(1)} % of a core`;

/** Every thread of `pids` on `cores` from now on, and what they start later. */
function pin(pids, cores) {
  for (const pid of pids) {
    try {
      execFileSync('taskset', ['-a', '-p', '-c', cores, String(pid)], { stdio: 'ignore' });
    } catch {
      // Ended since it was listed.
    }
  }
}

// Everything the bench starts (the stand-in runs in this process) inherits the others' cores.
if (APART) pin([process.pid], OTHER_CORES);
console.log(
  `calls with the program joining last${
    APART ? `; the newcomer on cores ${NEWCOMER_CORES}, the rest on ${OTHER_CORES}` : ''
  }${VISITED ? `; ${VISITOR} in the others' call and gone before each first click` : ''}; ${machineLoad()}`,
);
const folder = mkdtempSync(join(tmpdir(), 'kolvane-voice-mesh-'));
writeFileSync(join(folder, 'bare.html'), BARE_PAGE);
writeFileSync(join(folder, 'socket.io.js'), SOCKET_IO);
const bareSite = await serveFolder(folder);
const othersSite = await serveFolder(othersInterface(join(folder, 'interface')));
const rows = [];
/** What the newcomer did on a join: its steps and how often each came. */
const work = (steps) =>
  [
    'capture asked',
    'relays asked',
    'join sent',
    'connection made',
    'description set',
    'ICE connected',
  ]
    .map((what) => `${what} ${steps[what]?.count ?? 0}`)
    .join(', ');
/** The steps of `joins` by when each came first, median over the joins, in ms after the click. */
function stepMedians(joined) {
  const names = [...new Set(joined.flatMap((j) => Object.keys(j.steps)))];
  const at = (what, key) =>
    median(joined.map((j) => j.steps[what]?.[key]).filter((t) => t !== undefined));
  return names
    .map((what) => ({ what, first: at(what, 'first'), last: at(what, 'last') }))
    .sort((a, b) => a.first - b.first);
}
try {
  for (const n of SIZES) {
    const runs = Object.fromEntries(SIDES.map((side) => [side, []]));
    const cpu = {};
    for (let round = 0; round < REPEATS; round++) {
      // Each side goes first in turn.
      const order = [...SIDES.slice(round % SIDES.length), ...SIDES.slice(0, round % SIDES.length)];
      for (const side of order) {
        const got = await MEASURE[side](n, round === 0);
        runs[side].push(...got.runs.map((r, i) => ({ ...r, cold: i === 0 })));
        if (round === 0) cpu[side] = got.cpu;
      }
    }
    const pick = (side, cold, key = 'ready') =>
      runs[side].filter((r) => r.cold === cold).map((r) => r[key]);
    const ready = Object.fromEntries(SIDES.map((side) => [side, median(pick(side, false))]));
    const cold = Object.fromEntries(SIDES.map((side) => [side, median(pick(side, true))]));
    const polled = (cold) =>
      Object.fromEntries(SIDES.map((side) => [side, median(pick(side, cold, 'polled'))]));
    rows.push({ n, ready, cold, cpu });
    // Every side must have done the same: one capture, one relay list, one join, an answered
    // connection per member, all of them up.
    const expected = work({
      'capture asked': { count: 1 },
      'relays asked': { count: 1 },
      'join sent': { count: 1 },
      'connection made': { count: n - 1 },
      'description set': { count: n - 1 },
      'ICE connected': { count: n - 1 },
    });
    const unequal = SIDES.flatMap((side) =>
      runs[side]
        .map((r) => work(r.steps))
        .filter((w) => w !== expected)
        .map((w) => `${side}: ${w}`),
    );
    console.log(
      `${n} clients, the newcomer's work on every join of every side ` +
        `${unequal.length ? 'NOT the same' : 'the same'} (${expected}` +
        `${unequal.length ? `; differing: ${unequal.join('; ')}` : ''}), Opus at 64 kbit/s both ` +
        `ways on each of its connections, audio flowing on all ${(n * (n - 1)) / 2} pairs at ` +
        'the end of each',
    );
    const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
    for (const [label, isCold, at] of [
      ['warm', false, ready],
      ['cold', true, cold],
    ]) {
      const poll = polled(isCold);
      console.log(
        `  ${label}: ${SIDES.map((side) => `${side} ${spread(pick(side, isCold))}`).join(', ')}; ` +
          `ours ${ratio(at.ours, at.bare)} the bare page` +
          (ENGINE_ALONE
            ? ` (the engine alone ${ratio(at.engine, at.bare)}, ours ${ratio(at.ours, at.engine)} the engine alone)`
            : '') +
          (CHROMIUM_NEWCOMER
            ? `; the interface in Chromium ${ratio(at.chromium, at.bare)} the bare page` +
              (ENGINE_ALONE
                ? `, the engine alone ${ratio(at.engine, at.chromium)} the interface in Chromium`
                : '')
            : '') +
          (OURS_ALONE
            ? `; the program's interface joining bare pages ${ratio(at.alone, at.bare)}`
            : '') +
          `; the bench's poll confirmed it at ` +
          `${SIDES.map((side) => `${side} ${poll[side].toFixed(2)} s`).join(', ')} ` +
          `(${ratio(poll.ours, poll.bare)})`,
      );
    }
    console.log(
      `  CPU per page process over ${CPU_SECONDS} s: ` +
        `${SIDES.map((side) => `${side}: ${cpuText(cpu[side])}`).join('; ')}; newcomer ` +
        `${ratio(cpu.ours.at(-1), cpu.bare.at(-1))} the bare page's; ${machineLoad()}`,
    );
    const warm = (side) => runs[side].filter((r) => !r.cold);
    const line = (steps) =>
      steps.map((s) => `${s.what} ${s.first.toFixed(0)}/${s.last.toFixed(0)}`).join(', ');
    for (const side of SIDES) {
      console.log(
        `  ${side}, the newcomer (warm, ms after the click, first/last): ${line(stepMedians(warm(side)))}`,
      );
      const theirs = warm(side).flatMap((r) => r.theirs.map((steps) => ({ steps })));
      console.log(`  ${side}, the others (each, warm): ${line(stepMedians(theirs))}`);
      const coldRuns = runs[side].filter((r) => r.cold);
      console.log(`  ${side}, the newcomer (cold): ${line(stepMedians(coldRuns))}`);
    }
  }
  const cycles = await measureCycles();
  console.log(
    `after ${CYCLES} joins and leaves of the program: ${cycles.connections} open connections, ` +
      `${cycles.liveTracks} live tracks, ${cycles.contexts} open audio contexts, ` +
      `heap ${cycles.heapGrowthMB >= 0 ? '+' : ''}${cycles.heapGrowthMB.toFixed(2)} MB`,
  );
  console.log(
    `goals: every size ready within 1.5x of the bare page (warm and cold medians): ${
      rows.every((r) => r.ready.ours <= 1.5 * r.ready.bare && r.cold.ours <= 1.5 * r.cold.bare)
        ? 'met'
        : 'not met'
    }; the program's page process CPU within 1.25x of the bare page's: ${
      rows.every((r) => r.cpu.ours.at(-1) <= 1.25 * r.cpu.bare.at(-1)) ? 'met' : 'not met'
    }; nothing left open and heap under 5 MB: ${
      cycles.connections + cycles.liveTracks + cycles.contexts === 0 && cycles.heapGrowthMB < 5
        ? 'met'
        : 'not met'
    }; ${machineLoad()}`,
  );
} finally {
  bareSite.server.close();
  othersSite.server.close();
  rmSync(folder, { recursive: true, force: true });
}
