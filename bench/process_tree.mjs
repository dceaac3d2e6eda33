// The processes of a program (its own and all descendants) and their memory, from /proc.
import { readFileSync, readdirSync } from 'node:fs';
import { resolve as resolvePath } from 'node:path';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * p)];

/** The process and all its descendants. */
export function tree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(name), ppid);
    } catch {
      // gone meanwhile
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === all[i]) all.push(pid);
  }
  return all;
}

const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);

/**
 * Summed memory of the processes, in KiB: resident (rss), proportional (pss) and private (uss,
 * what only they hold: freed were they to end).
 */
export function memoryKiB(pids) {
  let rss = 0;
  let pss = 0;
  let uss = 0;
  for (const pid of pids) {
    let rollup;
    try {
      rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    rss += field(rollup, 'Rss');
    pss += field(rollup, 'Pss');
    uss += field(rollup, 'Private_Clean') + field(rollup, 'Private_Dirty');
  }
  return { rss, pss, uss };
}

// The kernel counts CPU time in clock ticks of 1/100 s on Linux.
const TICKS_PER_SECOND = 100;

/** CPU seconds a process has used so far (user and system), 0 once it is gone. */
export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

const commandLine = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
};

const parentOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
};

/**
 * The web view's renderer processes among `pids`: named so, or forked by a zygote (a forked
 * child keeps its zygote's command line; one that names another type, such as Chromium's GPU
 * process, is not a renderer).
 */
export function renderers(pids) {
  return pids.filter((pid) => {
    const type = /--type=([a-z-]+)/.exec(commandLine(pid))?.[1];
    if (type !== 'zygote') return type === 'renderer';
    try {
      return commandLine(parentOf(pid)).includes('--type=zygote');
    } catch {
      return false;
    }
  });
}

const KINDS = ['renderer', 'gpu-process', 'utility', 'zygote'];

/**
 * A process's kind as Chromium names it: browser, renderer, gpu-process, utility or zygote; and
 * browser-ui for the renderers of a browser's own pages (the omnibox popup a headless Chromium
 * keeps though it never shows it).
 */
export function processKind(pid, pageProcesses) {
  if (commandLine(pid).includes('--top-chrome-webui')) return 'browser-ui';
  if (pageProcesses.includes(pid)) return 'renderer';
  const type = /--type=([a-z-]+)/.exec(commandLine(pid))?.[1];
  return KINDS.includes(type) ? type : 'browser';
}

/** Memory by process kind, in KiB, and the number of processes of each. */
export function memoryByKind(pids, pageProcesses) {
  const kinds = {};
  for (const pid of pids) {
    const kind = processKind(pid, pageProcesses);
    const m = memoryKiB([pid]);
    const k = (kinds[kind] ??= { count: 0, rss: 0, pss: 0, uss: 0 });
    k.count += 1;
    for (const key of ['rss', 'pss', 'uss']) k[key] += m[key];
  }
  return kinds;
}

// Run as a program: the memory of the whole process tree, the program beside Debian Chromium,
// each signed in with a channel of 200 messages open, settled and after garbage collection, by
// process kind, and the CPU of each page process while idle; a fresh start for every round.
//
//   node bench/process_tree.mjs [build/kolvane] [rounds]   (inside a network namespace)
async function measureMemory() {
  const { resolve } = await import('node:path');
  const { startStandIn } = await import('../tests/server/server.js');
  const { SYSTEM_TEXT_CHANNEL_ID } = await import('../tests/server/ids.js');
  const { machineLoad, openSides } = await import('./sides.mjs');
  const exe = resolve(process.argv[2] ?? 'build/kolvane');
  const rounds = Number(process.argv[3] ?? 3);
  const MESSAGES = 200;
  const SETTLE_MS = 10000;
  const mib = (kib) => (kib / 1024).toFixed(1);
  const rows = { program: [], chromium: [] };
  console.log(
    `memory with a channel of ${MESSAGES} messages open, ${rounds} rounds; ${machineLoad()}`,
  );
  for (let round = 0; round < rounds; round++) {
    const standIn = await startStandIn();
    standIn.seedMessages(
      SYSTEM_TEXT_CHANNEL_ID,
      Array.from({ length: MESSAGES }, (_, i) => ({
        author: i % 3 ? 'alice' : 'bob',
        text: `Wiadomość numer ${i}: trochę tekstu, **pogrubienie** i https://example.org/${i}`,
      })),
    );
    const sides = await openSides({ standIn, exe, username: 'bob' });
    try {
      const last = `Wiadomość numer ${MESSAGES - 1}`;
      for (const [key, side] of [
        ['chromium', sides.chromium],
        ['program', sides.program],
      ]) {
        await side.waitFor(
          `[...document.querySelectorAll('.message')].some((m) => m.textContent.includes(${JSON.stringify(last)}))`,
        );
      }
      await new Promise((r) => setTimeout(r, SETTLE_MS));
      for (const [key, side] of [
        ['chromium', sides.chromium],
        ['program', sides.program],
      ]) {
        await side.send('HeapProfiler.collectGarbage');
        const pages = side.pageProcesses();
        const cpuBefore = pages.map(cpuSeconds);
        const started = Date.now();
        await new Promise((r) => setTimeout(r, SETTLE_MS / 2));
        const idleCpu =
          (pages.map(cpuSeconds).reduce((a, x) => a + x, 0) -
            cpuBefore.reduce((a, x) => a + x, 0)) /
          ((Date.now() - started) / 1000);
        // A headless Chromium's own browser pages are never shown: counted apart.
        const all = side.processes();
        const browserUi = all.filter((pid) => processKind(pid, pages) === 'browser-ui');
        const pids = all.filter((pid) => !browserUi.includes(pid));
        rows[key].push({
          total: memoryKiB(pids),
          browserUi: memoryKiB(browserUi),
          kinds: memoryByKind(pids, pages),
          pages: pages.length,
          idleCpu,
        });
      }
    } finally {
      await sides.close();
      await standIn.close();
    }
    const [c, p] = [rows.chromium.at(-1), rows.program.at(-1)];
    console.log(
      `round ${round + 1}: USS program ${mib(p.total.uss)} MiB, Chromium ${mib(c.total.uss)} MiB ` +
        `(${(p.total.uss / c.total.uss).toFixed(2)}); PSS ${mib(p.total.pss)} / ${mib(c.total.pss)} ` +
        `(${(p.total.pss / c.total.pss).toFixed(2)}); ${machineLoad()}`,
    );
  }
  for (const [key, name] of [
    ['chromium', 'Debian Chromium'],
    ['program', 'the program'],
  ]) {
    const rs = rows[key];
    const kinds = Object.keys(rs[0].kinds);
    console.log(
      `${name}: USS median ${mib(median(rs.map((r) => r.total.uss)))} MiB, PSS ` +
        `${mib(median(rs.map((r) => r.total.pss)))} MiB, RSS ${mib(median(rs.map((r) => r.total.rss)))} MiB; ` +
        `(apart: browser pages never shown USS ${mib(median(rs.map((r) => r.browserUi.uss)))} MiB); ` +
        `${rs[0].pages} page process(es), idle CPU ${(median(rs.map((r) => r.idleCpu)) * 100).toFixed(1)} % ` +
        `of a core; by kind (USS/PSS MiB, count): ` +
        kinds
          .map(
            (k) =>
              `${k} ${mib(median(rs.map((r) => r.kinds[k]?.uss ?? 0)))}/` +
              `${mib(median(rs.map((r) => r.kinds[k]?.pss ?? 0)))} x${rs[0].kinds[k].count}`,
          )
          .join(', '),
    );
  }
  const ratio = (field) =>
    median(rows.program.map((r) => r.total[field])) /
    median(rows.chromium.map((r) => r.total[field]));
  console.log(
    `program / Chromium: USS ${ratio('uss').toFixed(2)} (goal <= 0.9), PSS ${ratio('pss').toFixed(2)}; ${machineLoad()}`,
  );
}

// Not awaited at the top: the helpers it loads import this module, which must have finished.
if (process.argv[1] && import.meta.filename === resolvePath(process.argv[1])) {
  measureMemory().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
