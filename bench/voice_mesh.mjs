#!/usr/bin/env node
// Calls in a full mesh against the stand-in chat server, the real program joining last:
//  - for 2 to 5 clients, the time from the newcomer's click on the voice channel (the others'
//    audio already flowing) to audio flowing between every pair (ICE connected and packets
//    received on every connection), and then the CPU of each page's own process over 30 s;
//  - "ours": the others are the built interface in Debian Chromium (a browser each, so each
//    page's process is its own), the newcomer the real program signed in;
//  - "bare": the same people on a bare page with the same audio graph and mesh, signalling
//    through the stand-in as the interface does (sign-in, join, offers from those already there,
//    answers, candidates trickled as they are found, the stand-in's ICE servers); the
//    newcomer's bare page runs in the program's own engine (on its sign-in screen);
//  - 30 joins and leaves of the program beside one browser client, after which it holds no
//    open connection, live track or audio context, and its heap has grown by less than 5 MB.
// A join's time varies much more than its CPU on a busy machine: each size is joined `repeats`
// times (ours and the bare page in turn) and the medians are compared, the first join apart
// (cold: the engine has made no call yet); the CPU is measured on the first round.
// Usage (inside the network namespace, like the tests):
//   node bench/voice_mesh.mjs [build/kolvane] [CPU seconds] [repeats]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startE2E, ui, until } from '../ui/e2e/harness.mjs';
import { serveFolder } from '../ui/e2e/serveFolder.mjs';
import { CALL_SWITCHES, LOBBY, recordPeerConnections } from '../ui/e2e/voiceCheck.mjs';
import { signIn } from '../tests/app/program_support.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import { cpuSeconds, median, processKind, renderers, tree } from './process_tree.mjs';
import { machineLoad, programEnv } from './sides.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const CPU_SECONDS = Number(process.argv[3] ?? 30);
const REPEATS = Number(process.argv[4] ?? 3);
const SIZES = (process.env.SIZES ?? '2,3,4,5').split(',').map(Number);
const CYCLES = 30;
const FAKE_MIC = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];
const USERS = ['alice', 'bob', 'karolina', 'dawid', 'ewa'];
const ACCOUNTS = USERS.map((username, i) => ({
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
 * The bare client (page script, after the Socket.IO client): capture, gain, destination, a gate
 * analyser per frame, and a peer per member, signalled through the stand-in.
 */
const BARE_CLIENT = `window.bare = (() => {
  const peers = {};
  const bare = { peers };
  let out;
  bare.setup = async (url, token, username) => {
    const mic = await navigator.mediaDevices.getUserMedia({ audio: {
      echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
    const ctx = new AudioContext();
    const gain = ctx.createGain();
    const dest = ctx.createMediaStreamDestination();
    ctx.createMediaStreamSource(mic).connect(gain);
    gain.connect(dest);
    const gate = new AudioContext();
    const analyser = gate.createAnalyser();
    analyser.fftSize = 256;
    gate.createMediaStreamSource(mic).connect(analyser);
    const bins = new Uint8Array(128);
    const frame = () => { analyser.getByteFrequencyData(bins); requestAnimationFrame(frame); };
    frame();
    out = dest.stream;
    let iceServers = [];
    try {
      const list = await (await fetch(url + '/api/turn-credentials')).json();
      if (Array.isArray(list)) iceServers = list;
    } catch {}
    const socket = io(url, { transports: ['polling', 'websocket'] });
    bare.socket = socket;
    const peer = (id) => {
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
        const c = new AudioContext();
        const g = c.createGain();
        c.createMediaStreamSource(e.streams[0]).connect(g);
        g.connect(c.destination);
      };
      pc.pending = [];
      peers[id] = pc;
      return pc;
    };
    const described = async (pc) => { for (const c of pc.pending.splice(0)) await pc.addIceCandidate(c); };
    socket.on('user-connected', async (id) => {
      const pc = peer(id);
      await pc.setLocalDescription(await pc.createOffer());
      socket.emit('offer', { target: id, caller: socket.id, sdp: pc.localDescription.toJSON() });
    });
    socket.on('offer', async ({ caller, sdp }) => {
      const pc = peer(caller);
      await pc.setRemoteDescription(sdp);
      await described(pc);
      await pc.setLocalDescription(await pc.createAnswer());
      socket.emit('answer', { target: caller, caller: socket.id, sdp: pc.localDescription.toJSON() });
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
    bare.join = () => socket.emit('join-room', { roomId: '${LOBBY}', username });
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
        const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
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
  for (const script of [recordPeerConnections, recordMedia]) {
    await host.send('Page.addScriptToEvaluateOnNewDocument', { source: `(${script})()` });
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

/** Our interface: the others in Chromium join Lobby one after another, then the program. */
async function measureOurs(n, withCpu) {
  const e2e = await startE2E({ standInOptions: { accounts: ACCOUNTS } });
  const program = await startProgram(e2e.standIn, USERS[n - 1], { interfaceCall: true });
  try {
    const pages = [];
    const harness = browserRoots();
    for (const user of USERS.slice(0, n - 1)) {
      const p = await e2e.client(user, {
        browserArgs: [...CALL_SWITCHES, ...FAKE_MIC],
        initScripts: [[recordPeerConnections]],
      });
      await p.waitForFunction(() => document.querySelector('.voice-channel'));
      pages.push(p);
    }
    const roots = browserRoots().filter((pid) => !harness.includes(pid));
    for (const p of pages) {
      await p.evaluate(() => document.querySelector('.voice-channel').click());
      await p.waitForFunction(() => document.querySelector('.voice-controls-panel'));
    }
    const evaluators = pages.map((p) => (expression) => p.evaluate(expression));
    await until(
      () => e2e.standIn.voice.participants(LOBBY).length === n - 1,
      30000,
      'the others in Lobby',
    );
    if (n > 2) await until(() => allFlowing(evaluators, n - 1), 30000, 'audio among the others');
    const start = performance.now();
    await program.evaluate(`(document.querySelector('.voice-channel').click(), true)`);
    await until(
      () => allFlowing([...evaluators, program.evaluate], n),
      30000,
      'audio between every pair',
    );
    const ready = (performance.now() - start) / 1000;
    const cpu = withCpu ? await pageCpu([...roots, program.host.child.pid]) : null;
    return { ready, cpu };
  } finally {
    await program.host.stop();
    await e2e.close();
  }
}

/** The bare page: the same graph and mesh, the same signalling; the newcomer in the program. */
async function measureBare(n, withCpu) {
  const e2e = await startE2E({ standInOptions: { accounts: ACCOUNTS } });
  const { standIn } = e2e;
  const program = await startProgram(standIn, USERS[n - 1], { interfaceCall: false });
  const token = (user) => standIn.directory.issueSessionToken(user);
  try {
    const pages = [];
    const harness = browserRoots();
    for (const user of USERS.slice(0, n - 1)) {
      const p = await e2e.client(null, {
        url: `${bareSite.url}/bare.html`,
        browserArgs: [...CALL_SWITCHES, ...FAKE_MIC],
      });
      await p.evaluate(
        ([url, t, u]) => window.bare.setup(url, t, u),
        [standIn.url, token(user), user],
      );
      pages.push(p);
    }
    const roots = browserRoots().filter((pid) => !harness.includes(pid));
    await program.evaluate(`(() => { window.__pcs = []; return true; })()`);
    await program.host.send('Runtime.evaluate', { expression: SOCKET_IO });
    await program.evaluate(`(${BARE_CLIENT}, true)`);
    await program.evaluate(
      `window.bare.setup(${JSON.stringify(standIn.url)}, ${JSON.stringify(token(USERS[n - 1]))}, ${JSON.stringify(USERS[n - 1])}).then(() => true)`,
    );
    for (const p of pages) await p.evaluate(() => window.bare.join());
    const evaluators = pages.map((p) => (expression) => p.evaluate(expression));
    await until(
      () => standIn.voice.participants(LOBBY).length === n - 1,
      30000,
      'bare: the others in Lobby',
    );
    if (n > 2)
      await until(() => allFlowing(evaluators, n - 1), 30000, 'bare audio among the others');
    const start = performance.now();
    await program.evaluate('(window.bare.join(), true)');
    await until(
      () => allFlowing([...evaluators, program.evaluate], n),
      30000,
      'bare audio between every pair',
    );
    const ready = (performance.now() - start) / 1000;
    const cpu = withCpu ? await pageCpu([...roots, program.host.child.pid]) : null;
    return { ready, cpu };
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

const spread = (values) =>
  `${median(values).toFixed(2)} s (${values.map((v) => v.toFixed(2)).join(', ')})`;
const cpuText = (list) =>
  `newcomer (the program) ${list.at(-1).toFixed(1)} %, others median ` +
  `${median(list.slice(0, -1)).toFixed(1)} % of a core`;

console.log(`calls with the program joining last; ${machineLoad()}`);
const work = mkdtempSync(join(tmpdir(), 'kolvane-voice-mesh-'));
writeFileSync(join(work, 'bare.html'), BARE_PAGE);
writeFileSync(join(work, 'socket.io.js'), SOCKET_IO);
const bareSite = await serveFolder(work);
const rows = [];
try {
  for (const n of SIZES) {
    const runs = { ours: [], bare: [] };
    let cpu;
    for (let round = 0; round < REPEATS; round++) {
      const ours = await measureOurs(n, round === 0);
      const bare = await measureBare(n, round === 0);
      runs.ours.push(ours.ready);
      runs.bare.push(bare.ready);
      if (round === 0) cpu = { ours: ours.cpu, bare: bare.cpu };
    }
    const warm = (xs) => median(xs.slice(1));
    const ready = { ours: warm(runs.ours), bare: warm(runs.bare) };
    rows.push({ n, ready, cpu });
    console.log(
      `${n} clients: ready ${spread(runs.ours)}, bare ${spread(runs.bare)}; warm medians ` +
        `${(ready.ours / ready.bare).toFixed(2)}x, cold ${(runs.ours[0] / runs.bare[0]).toFixed(2)}x; ` +
        `CPU per page process: ${cpuText(cpu.ours)} (bare: ${cpuText(cpu.bare)}, newcomer ` +
        `${(cpu.ours.at(-1) / cpu.bare.at(-1)).toFixed(2)}x); ${machineLoad()}`,
    );
  }
  const cycles = await measureCycles();
  console.log(
    `after ${CYCLES} joins and leaves of the program: ${cycles.connections} open connections, ` +
      `${cycles.liveTracks} live tracks, ${cycles.contexts} open audio contexts, ` +
      `heap ${cycles.heapGrowthMB >= 0 ? '+' : ''}${cycles.heapGrowthMB.toFixed(2)} MB`,
  );
  const five = rows.find((r) => r.n === 5);
  console.log(
    `goals: five ready within 1.5x of the bare page (warm medians): ${
      five && five.ready.ours <= 1.5 * five.ready.bare ? 'met' : 'not met'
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
  rmSync(work, { recursive: true, force: true });
}
