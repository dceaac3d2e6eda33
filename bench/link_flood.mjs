// What a message full of links does to a reader's program: bob (a plain Socket.IO client) posts
// one message with many links to a page that never ends or to a 50 MB page, served from a
// public-looking address (198.51.100.7 on the loopback device of a network namespace of the
// bench's own, so that the host's rule against local pages lets it through), while alice's real
// program shows the channel. For each build given, in a fresh start per round: the host's and the
// renderers' memory (resident, at the peak while the previews are fetched, and before), the
// page's longest gap between animation frames from the send until the last fetch has ended, and
// what the page server sent: connections, the most open at once, and bytes per link (written
// before the reader closed; what sat unread in the sockets' buffers counts as sent).
//
//   sh tests/own_network.sh node bench/link_flood.mjs [build/kolvane] [baseline kolvane ...]
//
// ROUNDS (default 3) sets the rounds, CASES (e.g. "endless:30,big:200") the cases.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { resolve } from 'node:path';
import { signIn } from '../tests/app/program_support.mjs';
import { SYSTEM_TEXT_CHANNEL_ID as GENERAL } from '../tests/server/ids.js';
import { startStandIn } from '../tests/server/server.js';
import { sessionClient } from '../tests/server/testClients.js';
import { startHost } from '../tests/shell/host_process.mjs';
import { programEnv } from './beside.mjs';
import { median, memoryKiB, renderers, tree } from './process_tree.mjs';
import { machineLoad } from './sides.mjs';

const PUBLIC_ADDRESS = '198.51.100.7';
const BIG_BYTES = 50 * 1024 * 1024;
const CHUNK = Buffer.alloc(64 * 1024, 'x');
const HEAD = Buffer.from('<html><head><title>Strona</title>');
// The fetches are over once no connection is open and none has come for this long.
const QUIET_MS = 3000;
const LIMIT_MS = 120000;
const SAMPLE_MS = 100;

const builds = (process.argv.length > 2 ? process.argv.slice(2) : ['build/kolvane']).map((p) =>
  resolve(p),
);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const CASES = (process.env.CASES ?? 'endless:30,endless:200,big:30,big:200').split(',').map((c) => {
  const [page, links] = c.split(':');
  return { page, links: Number(links) };
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

try {
  execFileSync('ip', ['addr', 'add', `${PUBLIC_ADDRESS}/32`, 'dev', 'lo'], {
    stdio: 'pipe',
  });
} catch (error) {
  if (!String(error.stderr).includes('File exists')) {
    console.error('Run inside a network namespace of its own: sh tests/own_network.sh node ...');
    process.exit(2);
  }
}

/** The page server: every connection noted with the bytes written to it until it closed. */
function startPages() {
  const pages = {
    connections: [],
    open: 0,
    mostOpen: 0,
    lastChange: Date.now(),
  };
  const server = createServer((req, res) => {
    const connection = { url: req.url, written: 0 };
    pages.connections.push(connection);
    pages.open += 1;
    pages.mostOpen = Math.max(pages.mostOpen, pages.open);
    pages.lastChange = Date.now();
    let closed = false;
    res.on('close', () => {
      closed = true;
      pages.open -= 1;
      pages.lastChange = Date.now();
    });
    res.writeHead(200, { 'Content-Type': 'text/html' });
    const write = (chunk) => {
      connection.written += chunk.length;
      return res.write(chunk);
    };
    write(HEAD);
    const endless = req.url.startsWith('/endless');
    const pump = () => {
      while (!closed) {
        if (!endless && connection.written >= BIG_BYTES) return res.end();
        if (!write(CHUNK)) return res.once('drain', pump);
      }
    };
    pump();
  });
  return new Promise((done) => server.listen(8080, PUBLIC_ADDRESS, () => done({ server, pages })));
}

/** Resident KiB of the host process alone and of the page's renderers. */
function memory(pid) {
  const all = tree(pid);
  return {
    host: memoryKiB([pid]).rss,
    renderer: memoryKiB(renderers(all)).rss,
  };
}

// A round of its own: a fresh stand-in (the channel holds nothing earlier to preview) and
// addresses never asked before.
async function round(exe, { page, links }) {
  const { server, pages } = await startPages();
  const standIn = await startStandIn();
  const bob = await sessionClient(standIn, 'bob');
  const host = await startHost(exe, { env: programEnv(standIn) });
  try {
    await host.connect();
    await signIn(host, standIn, 'alice');
    await host.waitFor('document.querySelector(".chat-messages") !== null', LIMIT_MS);
    await sleep(2000); // the window settles after the sign-in
    const before = memory(host.child.pid);
    await host.evaluate(`(() => {
      window.__gap = 0;
      let last = performance.now();
      const tick = (t) => { window.__gap = Math.max(window.__gap, t - last); last = t;
        requestAnimationFrame(tick); };
      requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
      return true;
    })()`);
    // What the machine's load alone gives the frames, over idle seconds.
    await sleep(QUIET_MS);
    const idleGap = (
      await host.evaluate('(() => { const g = window.__gap; window.__gap = 0; return g; })()')
    ).value;
    const marker = `flood-${Date.now()}`;
    const text = [
      marker,
      ...Array.from(
        { length: links },
        (_, i) => `http://${PUBLIC_ADDRESS}:8080/${page}/${marker}/${i}`,
      ),
    ].join(' ');
    const sent = Date.now();
    pages.lastChange = sent;
    await bob.ack('chat-message', { roomId: GENERAL, id: sent, text });
    const peak = { ...before };
    let shownAt = null;
    for (;;) {
      const now = memory(host.child.pid);
      peak.host = Math.max(peak.host, now.host);
      peak.renderer = Math.max(peak.renderer, now.renderer);
      if (shownAt === null) {
        const shown = await host.evaluate(
          `[...document.querySelectorAll('.chat-messages .message')].some((m) => m.textContent.includes(${JSON.stringify(marker)}))`,
        );
        if (shown.value) shownAt = Date.now();
      }
      // Quiet: nothing open, and nothing new since the message was drawn.
      const quiet =
        pages.open === 0 && Date.now() - Math.max(pages.lastChange, shownAt ?? 0) > QUIET_MS;
      if ((shownAt !== null && quiet) || Date.now() - sent > LIMIT_MS) break;
      await sleep(SAMPLE_MS);
    }
    const gap = (await host.evaluate('window.__gap')).value;
    const cards = (await host.evaluate(`document.querySelectorAll('.standard-link-embed').length`))
      .value;
    const written = pages.connections.map((c) => c.written);
    return {
      before,
      peak,
      gap,
      idleGap,
      cards,
      connections: pages.connections.length,
      mostOpen: pages.mostOpen,
      perLinkMiB: written.length ? median(written) / 1048576 : 0,
      maxLinkMiB: written.length ? Math.max(...written) / 1048576 : 0,
      totalMiB: written.reduce((a, b) => a + b, 0) / 1048576,
      tookMs: pages.lastChange - sent,
    };
  } finally {
    await host.stop();
    bob.socket.close();
    await standIn.close();
    server.closeAllConnections();
    server.close();
  }
}

const mib = (kib) => (kib / 1024).toFixed(0);
for (const c of CASES) {
  for (const exe of builds) {
    const results = [];
    for (let r = 0; r < ROUNDS; r++) {
      const got = await round(exe, c);
      results.push(got);
      console.log(
        `${c.page} x${c.links} ${exe} round ${r + 1}: host ${mib(got.before.host)} -> ` +
          `${mib(got.peak.host)} MiB, renderer ${mib(got.before.renderer)} -> ` +
          `${mib(got.peak.renderer)} MiB, longest frame gap ${got.gap.toFixed(0)} ms (idle ${got.idleGap.toFixed(0)}), ` +
          `${got.connections} fetches (${got.mostOpen} at once), per link median ` +
          `${got.perLinkMiB.toFixed(2)} MiB (max ${got.maxLinkMiB.toFixed(2)}), in all ` +
          `${got.totalMiB.toFixed(0)} MiB over ${got.tookMs} ms, ${got.cards} cards; ` +
          machineLoad(),
      );
    }
    const m = (f) => median(results.map(f));
    console.log(
      `== ${c.page} x${c.links} ${exe}: medians of ${ROUNDS}: host ${mib(m((x) => x.before.host))}` +
        ` -> ${mib(m((x) => x.peak.host))} MiB, renderer ${mib(m((x) => x.before.renderer))} -> ` +
        `${mib(m((x) => x.peak.renderer))} MiB, longest frame gap ${m((x) => x.gap).toFixed(0)}` +
        ` ms (idle ${m((x) => x.idleGap).toFixed(0)}), ${m((x) => x.connections)} fetches (${m((x) => x.mostOpen)} at once), per link ` +
        `${m((x) => x.perLinkMiB).toFixed(2)} MiB, in all ${m((x) => x.totalMiB).toFixed(0)} MiB; ` +
        machineLoad(),
    );
  }
}
process.exit(0);
