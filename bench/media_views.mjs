// Figures of the media views (ui/media), on the test page of the views against the stand-in:
//  - in headless Debian Chromium: the scheduler's walk over 1,000 attachments; mounting 300
//    messages of which 100 carry attachments, and re-rendering them with equal props; a Cache API
//    image on screen after mount;
//  - in the real program under Xvfb: an uncached 500 KB PNG on screen through the host; the
//    renderer's memory after two channels of 100 images of 4000 x 3000 and 40 videos, and its
//    growth over 20 switches between them after the first round.
//
//   node bench/media_views.mjs [build/kolvane]      (run inside a network namespace of your own)
import { resolve } from 'node:path';
import { startE2E } from '../ui/e2e/harness.mjs';
import { SYSTEM_TEXT_CHANNEL_ID } from '../tests/server/ids.js';
import { startStandIn } from '../tests/server/server.js';
import { startHost } from '../tests/shell/host_process.mjs';
import * as fixtures from '../tests/media/fixtures.mjs';
import { openMediaPage, showMediaPageInProgram } from '../tests/media/mediaPage.mjs';
import { median, memoryKiB, renderers, tree } from './process_tree.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const RUNS = 9;

let nextId = 1000;
/** A message of Alice's for a file on the stand-in's drive. */
function message(drive, { name, mimeType, bytes, type, preview, width, height }) {
  const file = drive.addFile({ owner: 'alice', name, mimeType, bytes });
  return {
    id: String(nextId++),
    author: 'alice',
    text: name,
    channel: SYSTEM_TEXT_CHANNEL_ID,
    type,
    fileData: {
      name,
      size: bytes.length,
      hash: file.id,
      preview: preview ?? '',
      link: drive.linkFor(file.id),
      compressedLink: '',
      width,
      height,
      cloudOwner: 'alice',
    },
  };
}

const textMessage = (i) => ({
  id: String(nextId++),
  author: 'alice',
  text: `wiadomość ${i}`,
  channel: SYSTEM_TEXT_CHANNEL_ID,
  type: 'text',
});

/** Milliseconds from showing `messages` until every image of `ids` has loaded its blob. */
const timeToImages = (ids) => `(async () => {
  const ids = ${JSON.stringify(ids)};
  const loaded = () => ids.every((id) => {
    const img = document.querySelector('[data-message-id="' + id + '"] .media-preview-image');
    return img && img.src.startsWith('blob:') && img.complete && img.naturalWidth > 0;
  });
  const start = performance.now();
  window.__mediaPage.showNow(window.__benchMessages);
  while (!loaded()) await new Promise((r) => requestAnimationFrame(r));
  return performance.now() - start;
})()`;

async function inChromium() {
  const e2e = await startE2E();
  const drive = e2e.standIn.drive;
  const token = e2e.standIn.directory.issueAccessToken('bob');
  const { page, close } = await openMediaPage(e2e, 'bob', token);
  try {
    // The walk over 1,000 registered boxes (a scrolling column of them).
    const walk = await page.evaluate(async (runs) => {
      const list = document.createElement('div');
      Object.assign(list.style, {
        position: 'fixed',
        inset: '0',
        overflow: 'auto',
      });
      document.body.append(list);
      const s = window.__mediaPage.scheduler;
      for (let i = 0; i < 1000; i++) {
        const box = document.createElement('div');
        box.style.height = '100px';
        list.append(box);
        s.register(`bench-${i}`, i % 10 === 0 ? 'video' : 'image', box, () => {});
      }
      await new Promise((r) => setTimeout(r, 200));
      const times = [];
      for (let i = 0; i < runs * 10; i++) {
        const t = performance.now();
        s.recalculate();
        times.push(performance.now() - t);
      }
      for (let i = 0; i < 1000; i++) s.unregister(`bench-${i}`);
      list.remove();
      return times;
    }, RUNS);
    console.log(`scheduler walk over 1,000 attachments: median ${median(walk).toFixed(2)} ms`);

    // 300 messages, every third with an image; mounted at once, then again with equal props.
    const png = await fixtures.png(1600, 900);
    const preview = await page.evaluate(
      async (b64) =>
        window.__mediaPage.makeImagePreview(
          new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]),
        ),
      png.toString('base64'),
    );
    const list = Array.from({ length: 300 }, (_, i) =>
      i % 3 === 0
        ? message(drive, {
            name: `${i}.png`,
            mimeType: 'image/png',
            bytes: png,
            type: 'image',
            preview: preview.preview,
            width: preview.width,
            height: preview.height,
          })
        : textMessage(i),
    );
    const mounts = [];
    const rerenders = [];
    for (let run = 0; run < RUNS; run++) {
      const [mount, rerender] = await page.evaluate((messages) => {
        const p = window.__mediaPage;
        p.showNow([]);
        const first = p.showNow(messages);
        const again = p.showNow([...messages]);
        return [first, again];
      }, list);
      mounts.push(mount);
      rerenders.push(rerender);
    }
    await page.evaluate(() => window.__mediaPage.showNow([]));
    console.log(
      `300 messages with 100 attachments: mount median ${median(mounts).toFixed(1)} ms of script, ` +
        `re-render with equal props median ${median(rerenders).toFixed(1)} ms`,
    );

    // A Cache API image on screen after mount: stored once, then shown on a reloaded page.
    const cached = [];
    for (let run = 0; run < RUNS; run++) {
      const m = message(drive, {
        name: `c${run}.png`,
        mimeType: 'image/png',
        bytes: png,
        type: 'image',
        width: 1600,
        height: 900,
      });
      await page.evaluate((ms) => (window.__benchMessages = ms), [m]);
      await page.evaluate(timeToImages([m.id]));
      await page.reload();
      await page.waitForFunction(() => window.__mediaPage);
      await page.evaluate((ms) => (window.__benchMessages = ms), [m]);
      cached.push(await page.evaluate(timeToImages([m.id])));
      await page.evaluate(() => window.__mediaPage.showNow([]));
    }
    console.log(`Cache API image on screen after mount: median ${median(cached).toFixed(1)} ms`);
  } finally {
    close();
    await e2e.close();
  }
}

async function inProgram() {
  const standIn = await startStandIn();
  const drive = standIn.drive;
  const token = standIn.directory.issueAccessToken('bob');
  const host = await startHost(exe, {
    env: {
      KOLVANE_GOOGLE_API_URL: standIn.url,
      KOLVANE_DRIVE_IMAGE_URL: standIn.url,
      KOLVANE_DRIVE_WEB_URL: standIn.url,
      KOLVANE_DRIVE_CONTENT_URL: standIn.url,
    },
  });
  try {
    await host.connect();
    await host.invoke('plugin:window|show');
    await showMediaPageInProgram(host, token);

    // An uncached 500 KB PNG, through the host's media scheme from the stand-in.
    const noisy = await fixtures.png(510, 510, { noise: true });
    const uncached = [];
    for (let run = 0; run < RUNS; run++) {
      const m = message(drive, {
        name: `n${run}.png`,
        mimeType: 'image/png',
        bytes: noisy,
        type: 'image',
        width: 510,
        height: 510,
      });
      await host.evaluate(`(window.__benchMessages = ${JSON.stringify([m])}, true)`);
      uncached.push((await host.evaluate(timeToImages([m.id]))).value);
      await host.evaluate('(window.__mediaPage.showNow([]), true)');
    }
    console.log(
      `uncached ${Math.round(noisy.length / 1024)} KB PNG on screen through the host: ` +
        `median ${median(uncached).toFixed(1)} ms`,
    );

    // Two channels of 100 large images and 40 videos each; the renderer's memory.
    const big = await fixtures.png(4000, 3000);
    const clip = await fixtures.webm(4);
    const channel = (tag) => [
      ...Array.from({ length: 100 }, (_, i) =>
        message(drive, {
          name: `${tag}${i}.png`,
          mimeType: 'image/png',
          bytes: big,
          type: 'image',
          width: 4000,
          height: 3000,
        }),
      ),
      ...Array.from({ length: 40 }, (_, i) =>
        message(drive, {
          name: `${tag}${i}.webm`,
          mimeType: 'video/webm',
          bytes: clip,
          type: 'video',
          width: 96,
          height: 72,
        }),
      ),
    ];
    const channels = [channel('a'), channel('b')];
    const show = async (messages) => {
      const ids = messages.filter((m) => m.type === 'image').map((m) => m.id);
      await host.evaluate(`(window.__benchMessages = ${JSON.stringify(messages)}, true)`);
      return (await host.evaluate(timeToImages(ids))).value;
    };
    // Read once garbage is collected, so only what the page still holds counts.
    const rendererKiB = async () => {
      await host.send('HeapProfiler.collectGarbage');
      await host.send('HeapProfiler.collectGarbage');
      const { usedSize } = await host.send('Runtime.getHeapUsage');
      return {
        ...memoryKiB(renderers(tree(host.child.pid))),
        heap: usedSize / 1024,
      };
    };
    const firstLoads = [await show(channels[0]), await show(channels[1])];
    const afterFirst = await rendererKiB();
    const switches = [];
    for (let i = 0; i < 20; i++) switches.push(await show(channels[i % 2]));
    const afterAll = await rendererKiB();
    const mib = (k) => (k / 1024).toFixed(1);
    const growth = (key) =>
      `${(((afterAll[key] - afterFirst[key]) / afterFirst[key]) * 100).toFixed(1)} %`;
    console.log(
      `two channels of 100 images of 4000 x 3000 and 40 videos (first loads ` +
        `${firstLoads.map((t) => (t / 1000).toFixed(1)).join(' s, ')} s, later switches median ` +
        `${median(switches).toFixed(0)} ms): after the first round renderer RSS ` +
        `${mib(afterFirst.rss)} MiB, PSS ${mib(afterFirst.pss)} MiB, script heap ` +
        `${mib(afterFirst.heap)} MiB; after 20 more switches RSS ${mib(afterAll.rss)} MiB, PSS ` +
        `${mib(afterAll.pss)} MiB, script heap ${mib(afterAll.heap)} MiB (growth ` +
        `${growth('rss')} RSS, ${growth('pss')} PSS, ${growth('heap')} script heap)`,
    );
  } finally {
    await host.stop();
    await standIn.close();
  }
}

await inChromium();
await inProgram();
