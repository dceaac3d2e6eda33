// The processes of a program (its own and all descendants) and their memory, from /proc.
import { closeSync, openSync, readFileSync, readSync, readdirSync } from 'node:fs';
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

const PAGE_KIB = 4;

/**
 * Memory that only the processes `pids` hold, in KiB: the page frames they map that no process
 * outside them maps (what ending them all would free). Unlike a sum of each process's private
 * memory (USS), a page two processes of the tree share is counted, once, and a page shared with
 * anything outside is not, however the tree is split into processes. Reads the page frames of
 * each mapping (/proc/<pid>/pagemap) and how many map each (/proc/kpagecount): root only; null
 * where they cannot be read.
 */
export function treeOwnKiB(pids) {
  const mapped = new Map();
  try {
    for (const pid of pids) {
      let smaps;
      let pagemap;
      try {
        smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
        pagemap = openSync(`/proc/${pid}/pagemap`, 'r');
      } catch {
        continue; // gone meanwhile
      }
      try {
        // The ranges that hold pages now.
        const ranges = [];
        let range = null;
        for (const line of smaps.split('\n')) {
          const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
          if (head) {
            range = [parseInt(head[1], 16) / 4096, parseInt(head[2], 16) / 4096];
            continue;
          }
          if (range && /^Rss:\s+[1-9]/.test(line)) ranges.push(range);
        }
        for (const [first, end] of ranges) {
          const buffer = Buffer.alloc((end - first) * 8);
          readSync(pagemap, buffer, 0, buffer.length, first * 8);
          for (let i = 0; i < buffer.length; i += 8) {
            const high = buffer.readUInt32LE(i + 4);
            if (!(high & 0x80000000)) continue; // not present
            const frame = (high & 0x7fffff) * 2 ** 32 + buffer.readUInt32LE(i);
            if (frame) mapped.set(frame, (mapped.get(frame) ?? 0) + 1);
          }
        }
      } finally {
        closeSync(pagemap);
      }
    }
    const counts = openSync('/proc/kpagecount', 'r');
    const entry = Buffer.alloc(8);
    let own = 0;
    try {
      for (const [frame, inTree] of mapped) {
        readSync(counts, entry, 0, 8, frame * 8);
        if (Number(entry.readBigUInt64LE(0)) <= inTree) own += 1;
      }
    } finally {
      closeSync(counts);
    }
    // Without the rights the frames read as 0: nothing could be counted.
    return mapped.size > 0 ? own * PAGE_KIB : null;
  } catch {
    return null;
  }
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

// Run as a program: the memory of the whole process tree, the program beside Debian Chromium and
// beside the same page in the program's engine alone (bench/tools/engine_page.cpp, the engine's
// own share), each signed in with a channel of 200 messages open, settled and after garbage
// collection: by process kind, the memory only the tree holds, and the CPU of each page process
// while idle; then again after a person has typed a line into the composer (key by key, with a
// misspelt word that the program's autocorrect mends: its spell dictionary is open then); a
// fresh start for every round.
//
async function measureMemory() {
  const { resolve } = await import('node:path');
  const { startStandIn } = await import('../tests/server/server.js');
  const { SYSTEM_TEXT_CHANNEL_ID } = await import('../tests/server/ids.js');
  const { engineInstead, machineLoad, openSides } = await import('./sides.mjs');
  const exe = resolve(process.argv[2] ?? 'build/kolvane');
  const rounds = Number(process.argv[3] ?? 3);
  const MESSAGES = 200;
  const SETTLE_MS = 10000;
  const mib = (kib) => (kib / 1024).toFixed(1);
  const rows = { program: [], chromium: [], engine: [] };
  const typedRows = { program: [], chromium: [], engine: [] };
  // Typed into each side's composer, not sent; "ktory" is what the program's autocorrect mends.
  const LINE = 'Ala ma kota a ktory kot ma Ale, dzisiaj jest ladna pogoda ';
  const composer = '.chat-input-area textarea';
  // A fast typist's pace: keys as fast as DevTools sends them outrun the autocorrect's answers.
  const KEY_MS = 100;
  /** Types `LINE` key by key into the composer; answers what the composer then holds. */
  async function typeLine(side) {
    await side.evaluate(`document.querySelector(${JSON.stringify(composer)}).focus() || true`);
    for (const ch of LINE) {
      await side.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, text: ch });
      await side.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch });
      await new Promise((r) => setTimeout(r, KEY_MS));
    }
    // The autocorrect of the last word answers after the key.
    await new Promise((r) => setTimeout(r, 2000));
    return side.evaluate(`document.querySelector(${JSON.stringify(composer)}).value`);
  }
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
    let engine;
    const last = `Wiadomość numer ${MESSAGES - 1}`;
    // Shown, settled and after garbage collection; then a few idle seconds for the CPU.
    const measure = async (key, side, into = rows) => {
      await side.waitFor(
        `[...document.querySelectorAll('.message')].some((m) => m.textContent.includes(${JSON.stringify(last)}))`,
      );
      await new Promise((r) => setTimeout(r, SETTLE_MS));
      await side.send('HeapProfiler.collectGarbage');
      const pages = side.pageProcesses();
      const cpuBefore = pages.map(cpuSeconds);
      const started = Date.now();
      await new Promise((r) => setTimeout(r, SETTLE_MS / 2));
      const idleCpu =
        (pages.map(cpuSeconds).reduce((a, x) => a + x, 0) - cpuBefore.reduce((a, x) => a + x, 0)) /
        ((Date.now() - started) / 1000);
      // A headless Chromium's own browser pages are never shown: counted apart.
      const all = side.processes();
      const browserUi = all.filter((pid) => processKind(pid, pages) === 'browser-ui');
      const pids = all.filter((pid) => !browserUi.includes(pid));
      into[key].push({
        total: { ...memoryKiB(pids), own: treeOwnKiB(pids) },
        browserUi: memoryKiB(browserUi),
        kinds: memoryByKind(pids, pages),
        pages: pages.length,
        idleCpu,
      });
    };
    const typed = {};
    // Before and after the typed line.
    const both = async (key, side) => {
      await measure(key, side);
      typed[key] = await typeLine(side);
      await measure(key, side, typedRows);
    };
    try {
      await Promise.all([both('chromium', sides.chromium), both('program', sides.program)]);
      // The same page in the program's engine without the program (the engine's own share),
      // once the program has ended: two trees mapping the same libraries would share their pages.
      engine = await engineInstead(sides, { exe, standIn, username: 'bob' });
      await both('engine', engine);
    } finally {
      await engine?.stop();
      await sides.close();
      await standIn.close();
    }
    // The same line went into each composer; only the program's autocorrect mended words (it
    // puts in Polish letters: without them the line is as typed).
    const plain = (text) => text.normalize('NFD').replace(/\p{M}/gu, '').replace(/ł/g, 'l');
    if (typed.chromium !== LINE || typed.engine !== LINE) {
      throw new Error(`the typed lines differ: ${JSON.stringify(typed)}`);
    }
    const mended = plain(typed.program) === LINE;
    console.log(
      `round ${round + 1}: the same line typed on each side (${LINE.length} keys, ${KEY_MS} ms ` +
        `apart); the program's composer holds ${JSON.stringify(typed.program)}` +
        (mended ? ' (the line as typed, words mended)' : ' (NOT the line as typed)') +
        `, Chromium's and the engine alone's the line as typed`,
    );
    for (const [label, table] of [
      ['before typing', rows],
      ['after typing a line', typedRows],
    ]) {
      const [c, p, e] = [table.chromium.at(-1), table.program.at(-1), table.engine.at(-1)];
      console.log(
        `  ${label}: USS program ${mib(p.total.uss)} MiB, Chromium ${mib(c.total.uss)} MiB ` +
          `(${(p.total.uss / c.total.uss).toFixed(2)}), the engine alone ${mib(e.total.uss)} MiB ` +
          `(${(e.total.uss / c.total.uss).toFixed(2)}); held by the tree alone ${mib(p.total.own)} / ` +
          `${mib(c.total.own)} / ${mib(e.total.own)} MiB (${(p.total.own / c.total.own).toFixed(2)}); ` +
          `PSS ${mib(p.total.pss)} / ${mib(c.total.pss)} / ${mib(e.total.pss)}; ${machineLoad()}`,
      );
    }
  }
  for (const [label, table] of [
    ['before typing', rows],
    ['after typing a line', typedRows],
  ]) {
    console.log(`\n${label}:`);
    for (const [key, name] of [
      ['chromium', 'Debian Chromium'],
      ['program', 'the program'],
      ['engine', "the program's engine alone"],
    ]) {
      const rs = table[key];
      const kinds = Object.keys(rs[0].kinds);
      console.log(
        `${name}: USS median ${mib(median(rs.map((r) => r.total.uss)))} MiB, held by the tree ` +
          `alone ${mib(median(rs.map((r) => r.total.own)))} MiB, PSS ` +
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
    const ratio = (key, field) =>
      (
        median(table[key].map((r) => r.total[field])) /
        median(table.chromium.map((r) => r.total[field]))
      ).toFixed(2);
    console.log(
      `program / Chromium ${label}: USS ${ratio('program', 'uss')} (goal <= 0.9), held by the ` +
        `tree alone ${ratio('program', 'own')}, PSS ${ratio('program', 'pss')}; the engine alone ` +
        `/ Chromium: USS ${ratio('engine', 'uss')}, held by the tree alone ${ratio('engine', 'own')}, ` +
        `PSS ${ratio('engine', 'pss')}; ${machineLoad()}`,
    );
  }
}

// Not awaited at the top: the helpers it loads import this module, which must have finished.
if (process.argv[1] && import.meta.filename === resolvePath(process.argv[1])) {
  measureMemory().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
