// The voice recorder's conversion of a 60 s recording (Opus in WebM, as the recorder makes it) to
// MP3, on the test page of the media views: in headless Debian Chromium and in the real program
// under Xvfb. For each run: how long the conversion took, the longest gap between animation
// frames meanwhile (goal: under 50 ms) and the longest task of the page's thread meanwhile (the
// engine's long-task reports, 50 ms and over); before it, as the machine's own share, the
// longest frame gap of the same page left idle for 5 s.
//
//   node bench/recorder_convert.mjs [build/kolvane] [runs]   (inside a network namespace of your own)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startE2E } from '../ui/e2e/harness.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import * as fixtures from '../tests/media/fixtures.mjs';
import {
  buildMediaPage,
  openMediaPage,
  showMediaPageInProgram,
} from '../tests/media/mediaPage.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const RUNS = Number(process.argv[3] ?? 3);

/** Converts the recording in the page; answers its time, the longest frame gap and the file. */
const convert = (b64) => `(async () => {
  const recording = new Blob([Uint8Array.from(atob('${b64}'), (c) => c.charCodeAt(0))], {
    type: 'audio/webm;codecs=opus',
  });
  await new Promise((r) => requestAnimationFrame(r));
  // The longest frame gap and page-thread task while work runs.
  const watch = async (work) => {
    let longest = 0;
    let longestTask = 0;
    let last = performance.now();
    let running = true;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const tasks = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longestTask = Math.max(longestTask, e.duration);
    });
    tasks.observe({ type: 'longtask' });
    const start = performance.now();
    const value = await work();
    const ms = performance.now() - start;
    running = false;
    longest = Math.max(longest, performance.now() - last);
    for (const e of tasks.takeRecords()) longestTask = Math.max(longestTask, e.duration);
    tasks.disconnect();
    return { value, ms, longest, longestTask };
  };
  const idle = await watch(() => new Promise((r) => setTimeout(r, 5000)));
  const run = await watch(() => window.__mediaPage.recordingFile(recording, 'bench', 'mp3'));
  const file = run.value;
  return { ms: run.ms, longest: run.longest, longestTask: run.longestTask, idle: idle.longest,
    name: file.name, type: file.type, size: file.size };
})()`;

const report = (label, runs) =>
  console.log(
    `${label}: conversion ${runs.map((r) => `${(r.ms / 1000).toFixed(2)} s`).join(', ')}; longest ` +
      `frame gap ${runs.map((r) => `${Math.round(r.longest)} ms`).join(', ')} (goal < 50 ms); ` +
      `longest page-thread task ${runs.map((r) => `${Math.round(r.longestTask)} ms`).join(', ')}; ` +
      `idle page's longest frame gap ${runs.map((r) => `${Math.round(r.idle)} ms`).join(', ')}; ` +
      `${runs[0].name}, ${runs[0].type}, ${Math.round(runs[0].size / 1024)} KiB`,
  );

// The page of this tree: a page left from an earlier build would measure old code.
buildMediaPage();
const clip = (await fixtures.opus(60)).toString('base64');

const e2e = await startE2E();
const browserPage = await openMediaPage(e2e, 'bob', '');
try {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await browserPage.page.evaluate(convert(clip)));
  report('Debian Chromium', runs);
} finally {
  browserPage.close();
  await e2e.close();
}

const work = mkdtempSync(join(tmpdir(), 'kolvane-recorder-'));
const host = await startHost(exe, { env: { XDG_DATA_HOME: work } });
try {
  await host.connect();
  await host.invoke('plugin:window|show');
  await showMediaPageInProgram(host, '');
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const answer = await host.evaluate(convert(clip));
    if (answer.rejected) throw new Error(String(answer.rejected));
    runs.push(answer.value);
  }
  report('the program', runs);
} finally {
  await host.stop();
  rmSync(work, { recursive: true, force: true });
}
