// A channel's photos in the chat area, in the real program under Xvfb beside headless Debian
// Chromium in the same run, both signed in as Bob on one stand-in: Alice posts 20 photos of
// 4000 x 3000 (JPEG, each with the 480 px WebP preview an upload gives it) to the system channel
// while Bob looks at his direct messages; Bob opens the channel, on one side and then on the
// other, the order alternating by run (each run posts photos neither has seen; the first run is
// cold: nothing shrunk yet since the start). For each: when the first photo is on screen (drawn
// from a blob), when all are, and from the click to the last photo the longest gap between
// animation frames and the longest task of the page's thread (the engine's long-task reports, 50
// ms and over), the click's own task among them (the guild view's first draw), and the longest
// round trip of a message from the page to itself (what any answer waits for on the page's
// thread); that both showed the same photos and messages is checked and printed. Then, in runs
// of its own (the probes are work Chromium's page does not do), the program with a host command
// asked from the page meanwhile and its event loop's answers; then the same photos in the
// program's engine alone (bench/tools/engine_page.cpp, the program ended): its event loop and
// page thread, the engine's own share. With --page-thread the pages lack OffscreenCanvas, so the
// photos are shrunk on the page's own thread as before the worker came (the same build measures
// both ways).
//
//   node bench/media_photos.mjs [build/kolvane] [runs] [--page-thread]   (in a network namespace)
import { execFile, execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { promisify } from 'node:util';
import { startStandIn } from '../tests/server/server.js';
import { sessionClient } from '../tests/server/testClients.js';
import { postAttachment } from '../tests/media/mediaPage.mjs';
import { median } from './process_tree.mjs';
import { engineInstead, machineLoad, openSides } from './sides.mjs';

const pageThread = process.argv.includes('--page-thread');
const [exeArg, runsArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const exe = resolve(exeArg ?? 'build/kolvane');
const RUNS = Number(runsArg ?? 4);
const noWorkerCanvas = 'delete window.OffscreenCanvas;';
const PHOTOS = 20;

/** A photo-like JPEG: a gradient with grain, so it neither compresses to nothing nor is noise. */
async function photo(width, height) {
  const { stdout } = await promisify(execFile)(
    'convert',
    [
      '-size',
      `${width}x${height}`,
      'gradient:steelblue-wheat',
      '-attenuate',
      '0.4',
      '+noise',
      'Gaussian',
      '-quality',
      '85',
      'jpg:-',
    ],
    { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
  );
  return stdout;
}

/** Opens the system channel from the direct messages; answers first, all and the longest gap. */
const openChannel = (ids, askHost = false) => `(async () => {
  const ids = ${JSON.stringify(ids)};
  const shown = (id) => {
    const img = document.querySelector('.message[data-id="' + id + '"] .media-preview-image');
    return Boolean(img && img.src.startsWith('blob:') && img.complete && img.naturalWidth > 0);
  };
  let longest = 0;
  let longestTask = 0;
  let clickTask = 0;
  let listShown = null;
  let gapAfterList = 0;
  let taskAfterList = 0;
  // A task that began before the list was seen is the click's own (the guild view's first draw).
  const noteTask = (e) => {
    longestTask = Math.max(longestTask, e.duration);
    if (listShown !== null && e.startTime >= listShown) {
      taskAfterList = Math.max(taskAfterList, e.duration);
    } else clickTask = Math.max(clickTask, e.duration);
  };
  const tasks = new PerformanceObserver((list) => list.getEntries().forEach(noteTask));
  tasks.observe({ type: 'longtask' });
  // A host command asked from the page over and over while the photos load: its round trip.
  let asking = ${askHost};
  let commandAfterList = 0;
  const ask = (async () => {
    while (asking && listShown === null) await new Promise((r) => setTimeout(r, 5));
    while (asking) {
      const t = performance.now();
      await window.__KOLVANE__.invoke('plugin:app|version');
      commandAfterList = Math.max(commandAfterList, performance.now() - t);
    }
  })();
  // The page's own thread meanwhile, on either side: the longest round trip of a message to
  // itself, which waits behind whatever task runs (a host command's answer waits there too);
  // paced, so that the probe itself does not crowd the thread.
  let pinging = true;
  let pingAfterList = 0;
  const ping = (async () => {
    while (pinging && listShown === null) await new Promise((r) => setTimeout(r, 5));
    while (pinging) {
      const t = performance.now();
      await new Promise((r) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = r;
        channel.port2.postMessage(0);
      });
      pingAfterList = Math.max(pingAfterList, performance.now() - t);
      await new Promise((r) => setTimeout(r, 4));
    }
  })();
  let first = null;
  const start = performance.now();
  let last = start;
  document.querySelector('.server-icon.shield-icon').click();
  for (;;) {
    const now = await new Promise((r) => requestAnimationFrame(r));
    longest = Math.max(longest, now - last);
    // Gaps between frames that both began after the list was seen: a frame's time stamp is when
    // it began, which in this engine can be before the click's own task.
    if (listShown !== null && last >= listShown) {
      gapAfterList = Math.max(gapAfterList, now - last);
    }
    last = now;
    if (listShown === null && document.querySelector('.message[data-id="' + ids[0] + '"]')) {
      listShown = performance.now();
    }
    const count = ids.filter(shown).length;
    if (count > 0 && first === null) first = performance.now() - start;
    if (count === ids.length) break;
  }
  tasks.takeRecords().forEach(noteTask);
  tasks.disconnect();
  const messages = [...document.querySelectorAll('.chat-messages .message[data-id]')];
  const all = performance.now() - start;
  asking = false;
  pinging = false;
  await Promise.all([ask, ping]);
  return {
    first, all, longest, longestTask, clickTask, gapAfterList, taskAfterList, commandAfterList,
    pingAfterList, photos: ids.filter(shown).length, messages: messages.length,
    newest: messages.at(-1)?.dataset.id,
  };
})()`;

const toDirectMessages = `(async () => {
  document.querySelector('.server-icon.dm-icon').click();
  while (!document.querySelector('.server-icon.dm-icon.active')) {
    await new Promise((r) => requestAnimationFrame(r));
  }
  return true;
})()`;

const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;
const msList = (xs) => xs.map((x) => `${Math.round(x)} ms`).join(', ');
const line = (label, rs) =>
  `${label}: first photo ${rs.map((r) => fmt(r.first)).join(', ')} ` +
  `(median of the warm ${fmt(median(rs.slice(1).map((r) => r.first)))}); all ` +
  `${rs.map((r) => fmt(r.all)).join(', ')}; from the click: longest frame gap ` +
  `${msList(rs.map((r) => r.longest))}, longest page-thread task ` +
  `${msList(rs.map((r) => r.longestTask))}, of which the click's own task ` +
  `${msList(rs.map((r) => r.clickTask))}; after the list's first frame: longest frame gap ` +
  `${msList(rs.map((r) => r.gapAfterList))}, longest task ` +
  `${msList(rs.map((r) => r.taskAfterList))}; a message from the page to itself answered in ` +
  `${msList(rs.map((r) => r.pingAfterList))} at most`;

/** Checks that both sides showed the same photos and messages in each run; says so. */
function sameWork(a, b) {
  const work = (r) => `${r.photos} photos drawn, ${r.messages} messages, newest ${r.newest}`;
  a.forEach((r, i) => {
    if (work(r) !== work(b[i]) || r.photos !== PHOTOS) {
      throw new Error(`run ${i + 1}: the sides did different work: ${work(r)} / ${work(b[i])}`);
    }
  });
  return `equal work checked: in each of ${a.length} runs both drew all ${PHOTOS} photos and the same messages (${[...new Set(a.map((r) => r.messages))].join(', ')} in the list, the newest the last photo)`;
}

const standIn = await startStandIn();
const bytes = await photo(4000, 3000);
const preview = {
  preview: `data:image/webp;base64,${execFileSync('convert', ['jpg:-', '-resize', '480x480', '-quality', '50', 'webp:-'], { input: bytes }).toString('base64')}`,
  width: 480,
  height: 360,
};
console.log(
  `${PHOTOS} photos of 4000 x 3000, ${(bytes.length / 1024 / 1024).toFixed(1)} MiB each; ${RUNS} ` +
    `runs, the first cold` +
    (pageThread ? "; shrunk on the page's thread" : '') +
    `; ${machineLoad()}`,
);
const alice = await sessionClient(standIn, 'alice');
/** Alice posts the photos, named after `run` so that no side has seen them; answers their ids. */
async function postPhotos(run) {
  const ids = [];
  for (let i = 0; i < PHOTOS; i++) {
    const { id } = await postAttachment(standIn, alice, {
      owner: 'alice',
      name: `${run}-${i}.jpg`,
      mimeType: 'image/jpeg',
      bytes,
      type: 'image',
      preview,
    });
    ids.push(String(id));
  }
  return ids;
}
const sides = await openSides({
  standIn,
  exe,
  username: 'bob',
  initScripts: pageThread ? [noWorkerCanvas] : [],
});
const results = { chromium: [], program: [], command: [], loop: [], engine: [], engineLoop: [] };
/**
 * The longest answer of an engine's event loop (the DevTools target list at `port`, the
 * program's by default) while `busy()`.
 */
async function loopLongest(busy, port = sides.host.port) {
  let going = true;
  const answers = [];
  const listing = (async () => {
    while (going) {
      const t = performance.now();
      await fetch(`http://127.0.0.1:${port}/json/list`).then((r) => r.text());
      answers.push(performance.now() - t);
    }
  })();
  const value = await busy();
  going = false;
  await listing;
  return { value, longest: Math.max(...answers) };
}
try {
  const idleLoop = (await loopLongest(() => new Promise((r) => setTimeout(r, 3000)))).longest;
  // The same command asked in the page over idle seconds, as the baseline of its round trip.
  const idleCommand = await sides.program.evaluate(`(async () => {
    let most = 0;
    for (const end = performance.now() + 3000; performance.now() < end; ) {
      const t = performance.now();
      await window.__KOLVANE__.invoke('plugin:app|version');
      most = Math.max(most, performance.now() - t);
    }
    return most;
  })()`);
  for (let run = 0; run < RUNS; run++) {
    for (const side of [sides.chromium, sides.program]) await side.evaluate(toDirectMessages);
    const ids = await postPhotos(`r${run}`);
    const order = run % 2 === 0 ? ['program', 'chromium'] : ['chromium', 'program'];
    for (const key of order) results[key].push(await sides[key].evaluate(openChannel(ids)));
  }
  console.log(sameWork(results.program, results.chromium));
  console.log(line('Debian Chromium', results.chromium));
  console.log(line('the program', results.program));

  // Runs of the program's own: a host command asked from the page over and over (its round trip
  // also waits for the page's thread) and from here, and the program's event loop alone (the
  // DevTools target list, which that loop answers).
  const probed = [];
  for (let run = 0; run < RUNS; run++) {
    await sides.program.evaluate(toDirectMessages);
    const ids = await postPhotos(`h${run}`);
    let loading = true;
    const trips = [];
    const asking = (async () => {
      while (loading) {
        const t = performance.now();
        await sides.host.invoke('plugin:app|version');
        trips.push(performance.now() - t);
      }
    })();
    const { value, longest } = await loopLongest(() =>
      sides.program.evaluate(openChannel(ids, true)),
    );
    loading = false;
    await asking;
    probed.push(value);
    results.command.push(Math.max(...trips));
    results.loop.push(longest);
  }
  console.log(
    `the program in runs of its own: a host command's longest round trip from the page ` +
      `${msList(results.command)}, asked in the page while the photos load ` +
      `${msList(probed.map((r) => r.commandAfterList))} (goal < 10; ` +
      `${Math.round(idleCommand)} ms over 3 idle seconds before); its event loop's ` +
      `longest answer ${msList(results.loop)} ` +
      `(goal < 10; ${Math.round(idleLoop)} ms over 3 idle seconds before)`,
  );

  // The same in the program's engine alone (the page with a stand-in for the host, nothing of
  // the program around it), once the program has ended: its event loop and page thread while
  // the photos load tell the engine's own share of a host command's wait.
  const engine = await engineInstead(sides, {
    exe,
    standIn,
    username: 'bob',
    initScripts: pageThread ? [noWorkerCanvas] : [],
  });
  try {
    const engineIdleLoop = (
      await loopLongest(() => new Promise((r) => setTimeout(r, 3000)), engine.port)
    ).longest;
    for (let run = 0; run < RUNS; run++) {
      await engine.evaluate(toDirectMessages);
      const ids = await postPhotos(`e${run}`);
      const { value, longest } = await loopLongest(
        () => engine.evaluate(openChannel(ids)),
        engine.port,
      );
      results.engine.push(value);
      results.engineLoop.push(longest);
    }
    console.log(line("the program's engine alone", results.engine));
    console.log(
      `the engine alone meanwhile: its event loop's longest answer ` +
        `${msList(results.engineLoop)} (${Math.round(engineIdleLoop)} ms over 3 idle seconds before)`,
    );
  } finally {
    await engine.stop();
  }
  const warm = (rs) => median(rs.slice(1).map((r) => r.first));
  const most = (rs, key) => Math.round(Math.max(...rs.map((r) => r[key])));
  console.log(
    `first photo, program / Chromium: cold ` +
      `${(results.program[0].first / results.chromium[0].first).toFixed(2)}, warm medians ` +
      `${(warm(results.program) / warm(results.chromium)).toFixed(2)} (goal <= 1.25); from the ` +
      `click to the last photo, the program: longest frame gap ${most(results.program, 'longest')} ` +
      `ms (goal < 50), longest task ${most(results.program, 'longestTask')} ms (goal <= 50), ` +
      `the click's own ${most(results.program, 'clickTask')} ms; Chromium: ` +
      `${most(results.chromium, 'longest')}, ${most(results.chromium, 'longestTask')} and ` +
      `${most(results.chromium, 'clickTask')} ms; the engine alone: ` +
      `${most(results.engine, 'longest')}, ${most(results.engine, 'longestTask')} and ` +
      `${most(results.engine, 'clickTask')} ms; ${machineLoad()}`,
  );
} finally {
  alice.socket.close();
  await sides.close();
  await standIn.close();
}
