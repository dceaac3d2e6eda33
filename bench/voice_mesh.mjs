#!/usr/bin/env node
// Calls in a full mesh, measured in headless Debian Chromium against the stand-in chat server:
//  - for 2 to 5 clients, the time from the last join (the others' audio already flowing) to audio
//    flowing between every pair (ICE connected and packets received on every connection), and the
//    CPU per client over 30 s;
//  - the same for a bare page with the same audio graph and mesh, wired directly (no interface,
//    no chat server), in the same run;
//  - 30 joins and leaves of one client, after which it holds no open connection, live track or
//    audio context, and its heap has grown by less than 5 MB.
// A join's time varies much more than its CPU on a busy machine: each size is joined `repeats`
// times (ours and the bare page in turn) and the medians are compared; the CPU is measured on
// the first round.
// Usage (inside the network namespace, like the tests):
//   node bench/voice_mesh.mjs [CPU seconds] [repeats]
import { startE2E, until } from '../ui/e2e/harness.mjs';
import { CALL_SWITCHES, LOBBY, recordPeerConnections, voicePage } from '../ui/e2e/voiceCheck.mjs';

const CPU_SECONDS = Number(process.argv[2] ?? 30);
const REPEATS = Number(process.argv[3] ?? 3);
const SIZES = [2, 3, 4, 5];
const CYCLES = 30;
const ARGS = [
  ...CALL_SWITCHES,
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
];
const USERS = ['alice', 'bob', 'karolina', 'dawid', 'ewa'];
const ACCOUNTS = USERS.map((username, i) => ({
  sub: `20000000000000000000${i}`,
  email: `${username}@example.test`,
  name: username,
  username,
}));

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
  for (const pc of window.__pcs ?? window.bare?.list ?? []) {
    if (!['connected', 'completed'].includes(pc.iceConnectionState)) continue;
    let packets = 0;
    (await pc.getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'audio') packets += r.packetsReceived ?? 0;
    });
    if (packets > 0) count += 1;
  }
  return count;
}

/** The bare page: capture, gain, destination, a gate analyser per frame, and peers. */
const BARE_PAGE = `<!doctype html><script>
window.bare = { peers: {}, list: [] };
bare.setup = async () => {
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
  bare.out = dest.stream;
};
bare.peer = (id) => {
  const pc = new RTCPeerConnection({ iceServers: [] });
  for (const t of bare.out.getTracks()) pc.addTrack(t, bare.out);
  pc.createDataChannel('fileTransfer');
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
  bare.peers[id] = pc;
  bare.list.push(pc);
  return pc;
};
const gathered = (pc) => new Promise((r) => {
  if (pc.iceGatheringState === 'complete') return r();
  pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && r());
});
bare.offer = async (id) => {
  const pc = bare.peer(id);
  await pc.setLocalDescription(await pc.createOffer());
  await gathered(pc);
  return pc.localDescription.toJSON();
};
bare.answer = async (id, offer) => {
  const pc = bare.peer(id);
  await pc.setRemoteDescription(offer);
  await pc.setLocalDescription(await pc.createAnswer());
  await gathered(pc);
  return pc.localDescription.toJSON();
};
bare.accept = (id, answer) => bare.peers[id].setRemoteDescription(answer);
</script>`;

async function browserCpuSeconds(browser) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
}

async function cpuPerClient(browser, clients) {
  const before = await browserCpuSeconds(browser);
  await new Promise((r) => setTimeout(r, CPU_SECONDS * 1000));
  const after = await browserCpuSeconds(browser);
  return ((after - before) / CPU_SECONDS / clients) * 100;
}

async function allFlowing(pages, n) {
  const counts = await Promise.all(pages.map((p) => p.evaluate(flowing)));
  return counts.every((c) => c === n - 1);
}

/** Our interface: clients join Lobby one after another through the call page. */
async function measureOurs(n, withCpu) {
  const page = voicePage();
  const e2e = await startE2E({
    serve: page.folder,
    standInOptions: { accounts: ACCOUNTS },
    launch: { args: ARGS },
  });
  try {
    const pages = [];
    for (const user of USERS.slice(0, n)) {
      const p = await e2e.client(user, {
        path: page.path,
        initScripts: [[recordPeerConnections]],
      });
      await p.waitForFunction((u) => document.querySelector(`[data-username="${u}"]`), user);
      pages.push(p);
    }
    for (const p of pages.slice(0, -1)) {
      await p.click('.voice-channel');
      await p.waitForFunction(() => document.querySelector('.voice-controls-panel'));
    }
    await until(() => e2e.standIn.voice.participants(LOBBY).length === n - 1);
    // Only the last join is timed: the others' mesh is up first, as in the bare page.
    await until(() => allFlowing(pages.slice(0, -1), n - 1), 30000, 'audio among the others');
    const start = performance.now();
    // A click in the page, as the bare page's work is started: the automation's own checks before
    // a click are no part of the join.
    await pages.at(-1).evaluate(() => document.querySelector('.voice-channel').click());
    await until(() => allFlowing(pages, n), 30000, 'audio between every pair');
    const ready = (performance.now() - start) / 1000;
    const cpu = withCpu ? await cpuPerClient(e2e.browser, n) : null;
    return { ready, cpu };
  } finally {
    await e2e.close();
  }
}

/** The bare page: the same graph and mesh, wired from here. */
async function measureBare(n, withCpu) {
  const page = voicePage();
  const e2e = await startE2E({ serve: page.folder, launch: { args: ARGS } });
  try {
    const pages = [];
    for (let i = 0; i < n; i++) {
      const context = await e2e.browser.newContext();
      await context.route('**/bare.html', (route) =>
        route.fulfill({ body: BARE_PAGE, contentType: 'text/html' }),
      );
      const p = await context.newPage();
      await p.goto(`${e2e.app.url}/bare.html`);
      await p.evaluate(() => window.bare.setup());
      pages.push(p);
    }
    const connect = async (i, j) => {
      const offer = await pages[i].evaluate((id) => window.bare.offer(id), `p${j}`);
      const answer = await pages[j].evaluate(
        ([id, o]) => window.bare.answer(id, o),
        [`p${i}`, offer],
      );
      await pages[i].evaluate(([id, a]) => window.bare.accept(id, a), [`p${j}`, answer]);
    };
    for (let i = 0; i < n - 1; i++) for (let j = i + 1; j < n - 1; j++) await connect(i, j);
    await until(() => allFlowing(pages.slice(0, -1), n - 1), 30000, 'bare audio among the others');
    const start = performance.now();
    // The newcomer: everyone already there offers to it, as in the interface.
    await Promise.all(pages.slice(0, -1).map((_, i) => connect(i, n - 1)));
    await until(() => allFlowing(pages, n), 30000, 'bare audio between every pair');
    const ready = (performance.now() - start) / 1000;
    const cpu = withCpu ? await cpuPerClient(e2e.browser, n) : null;
    return { ready, cpu };
  } finally {
    await e2e.close();
  }
}

/** One client joins and leaves 30 times beside another; what it still holds afterwards. */
async function measureCycles() {
  const page = voicePage();
  const e2e = await startE2E({ serve: page.folder, launch: { args: ARGS } });
  try {
    const stayer = await e2e.client('bob', { path: page.path });
    const cycler = await e2e.client('alice', {
      path: page.path,
      initScripts: [[recordPeerConnections], [recordMedia]],
    });
    for (const p of [stayer, cycler]) await p.waitForSelector('[data-username]');
    await stayer.click('.voice-channel');
    const cdp = await cycler.context().newCDPSession(cycler);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    };
    const cycle = async () => {
      await cycler.click('.voice-channel');
      await until(() => cycler.evaluate(flowing).then((c) => c >= 1), 30000, 'audio in a cycle');
      await cycler.click('.voice-disconnect');
      await cycler.waitForFunction(() => !document.querySelector('.voice-controls-panel'));
    };
    // One round first, so what every page loads once is not counted as growth.
    await cycle();
    const heapBefore = await heap();
    for (let i = 1; i < CYCLES; i++) await cycle();
    await new Promise((r) => setTimeout(r, 500));
    const heapAfter = await heap();
    const held = await cycler.evaluate(() => ({
      connections: window.__pcs.filter((pc) => pc.connectionState !== 'closed').length,
      liveTracks: window.__streams
        .flatMap((s) => s.getTracks())
        .filter((t) => t.readyState === 'live').length,
      contexts: window.__contexts.filter((c) => c.state !== 'closed').length,
    }));
    return { ...held, heapGrowthMB: (heapAfter - heapBefore) / 1024 / 1024 };
  } finally {
    await e2e.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) =>
  `${median(values).toFixed(2)} s (${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)})`;

const rows = [];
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
  const ready = { ours: median(runs.ours), bare: median(runs.bare) };
  rows.push({ n, ready, cpu });
  console.log(
    `${n} clients: ready ${spread(runs.ours)}, bare ${spread(runs.bare)}, ` +
      `${(ready.ours / ready.bare).toFixed(2)}x; ` +
      `CPU per client ${cpu.ours.toFixed(1)} % of a core (bare ${cpu.bare.toFixed(1)} %, ` +
      `${(cpu.ours / cpu.bare).toFixed(2)}x)`,
  );
}
const cycles = await measureCycles();
console.log(
  `after ${CYCLES} joins and leaves: ${cycles.connections} open connections, ` +
    `${cycles.liveTracks} live tracks, ${cycles.contexts} open audio contexts, ` +
    `heap ${cycles.heapGrowthMB >= 0 ? '+' : ''}${cycles.heapGrowthMB.toFixed(2)} MB`,
);
const five = rows.find((r) => r.n === 5);
console.log(
  `goals: five ready within 1.5x of the bare page (medians): ${
    five.ready.ours <= 1.5 * five.ready.bare ? 'met' : 'not met'
  }; ` +
    `CPU within 1.25x of the bare page: ${
      rows.every((r) => r.cpu.ours <= 1.25 * r.cpu.bare) ? 'met' : 'not met'
    }; nothing left open and heap under 5 MB: ${
      cycles.connections + cycles.liveTracks + cycles.contexts === 0 && cycles.heapGrowthMB < 5
        ? 'met'
        : 'not met'
    }`,
);
