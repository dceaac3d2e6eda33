// The processes of a program (its own and all descendants) and their memory, from /proc.
import { readFileSync, readdirSync } from 'node:fs';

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

/** Summed resident and proportional memory of the processes, in KiB. */
export function memoryKiB(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
    pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
  }
  return { rss, pss };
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
 * child keeps its zygote's command line).
 */
export function renderers(pids) {
  return pids.filter((pid) => {
    if (commandLine(pid).includes('--type=renderer')) return true;
    try {
      return commandLine(parentOf(pid)).includes('--type=zygote');
    } catch {
      return false;
    }
  });
}
