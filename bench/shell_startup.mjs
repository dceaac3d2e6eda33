// Whole-program figures of the shell:
// cold start to the window's first paint, resident memory of the process tree after 10 s idle,
// and the round trip of window.__KOLVANE__.invoke for a small host command.
//
//   node bench/shell_startup.mjs [build/kolvane] [runs]   (starts an Xvfb of its own)
import { resolve } from 'node:path';
import { startHost } from '../tests/shell/host_process.mjs';
import { median, memoryKiB, percentile, tree } from './process_tree.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const runs = Number(process.argv[3] ?? 5);
const IDLE_MS = 10000;
const CALLS = 1000;

const firstPaints = [];
for (let run = 0; run < runs; run++) {
  const started = Date.now();
  const host = await startHost(exe);
  try {
    await host.connect();
    // The interface shows the window when it is ready; the stand-in page does not, so ask once.
    const shown = await host.invoke('plugin:window|is_visible');
    if (!shown.value) await host.invoke('plugin:window|show');
    const paint = await host.waitFor(`(() => {
      const p = performance.getEntriesByName('first-paint')[0]
        ?? performance.getEntriesByName('first-contentful-paint')[0];
      return p && performance.timeOrigin + p.startTime;
    })()`);
    firstPaints.push(paint - started);

    if (run === runs - 1) {
      await new Promise((r) => setTimeout(r, IDLE_MS));
      const pids = tree(host.child.pid);
      const { rss, pss } = memoryKiB(pids);
      const rounds = await host.evaluate(`(async () => {
        const k = window.__KOLVANE__;
        const time = async (command) => {
          const t = [];
          for (let i = 0; i < ${CALLS}; i++) {
            const s = performance.now();
            await k.invoke(command, {});
            t.push(performance.now() - s);
          }
          return t;
        };
        return { host: await time('get_cli_args'), shell: await time('plugin:app|version') };
      })()`);
      console.log(`processes in the tree after ${IDLE_MS / 1000} s idle: ${pids.length}`);
      console.log(
        `resident memory: RSS ${(rss / 1024).toFixed(1)} MiB, PSS ${(pss / 1024).toFixed(1)} MiB`,
      );
      for (const [name, times] of Object.entries(rounds.value)) {
        console.log(
          `invoke round trip (${name} command, ${CALLS} calls): median ${median(times).toFixed(3)} ms, ` +
            `p95 ${percentile(times, 0.95).toFixed(3)} ms`,
        );
      }
    }
  } finally {
    await host.stop();
  }
}
console.log(
  `cold start to first paint (${runs} runs, fresh data folders): median ${median(firstPaints)} ms, ` +
    `all ${firstPaints.join(', ')} ms`,
);
