// Figures of uploads in headless Debian Chromium, signed in against the stand-in with the built
// interface:
// - a 256 MiB upload: the page's JS heap after garbage collection, before and at its highest
//   during the transfer (goal: grows by < 16 MiB; the file goes to the request unread);
// - with 1,000 messages open, each upload progress event: time from the event to React's commit
//   (goal < 2 ms) and message items drawn again in those commits (goal 0);
// - the voice recorder over 10 s from a fake microphone: React commits (goal ≤ 12) and the time
//   of the level bars' frame callback (goal < 0.2 ms);
// - the settings window's drive tab with 1,000 friends: time from the click to the tab laid
//   out (goal < 150 ms), and from a slider step to its commit (goal < 16 ms).
//
//   node bench/drive_ui.mjs        (builds ui/dist first when it is missing)
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SYSTEM_TEXT_CHANNEL_ID } from '../tests/server/ids.js';
import { startE2E } from '../ui/e2e/harness.mjs';

const MIB = 1024 * 1024;
const BIG_MIB = 256;
const MESSAGES = 1000;
const RECORD_MS = 10000;

/**
 * Counts React commits through the developer-tools hook, notes which commits drew a message item
 * again (a component that did work and whose first element is a `.message`), times each upload
 * progress event to the commit after it, and times animation-frame callbacks.
 */
function instrument() {
  const PERFORMED_WORK = 1;
  window.__commits = 0;
  window.__messageRenders = 0;
  window.__progressCommits = [];
  let progressAt = null;
  const firstElement = (fiber) => {
    for (let f = fiber.child; f; f = f.child)
      if (f.stateNode instanceof Element) return f.stateNode;
    return null;
  };
  // As the developer tools do: a subtree whose children are the previous commit's own fibers was
  // not rendered again, so only subtrees with new children are looked into.
  const walk = (fiber, found) => {
    for (let f = fiber; f; f = f.sibling) {
      if (typeof f.type === 'function' && f.flags & PERFORMED_WORK && f.alternate) {
        const element = firstElement(f);
        if (element) found(element);
      }
      if (f.child && !(f.alternate && f.alternate.child === f.child)) walk(f.child, found);
    }
  };
  window.__recorderCommits = 0;
  window.__countMessages = false;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onCommitFiberRoot: (_id, root) => {
      window.__commits += 1;
      let recorder = false;
      walk(root.current, (element) => {
        if (element.querySelector(':scope > .voice-recorder-modal')) recorder = true;
      });
      if (recorder) window.__recorderCommits += 1;
      if (progressAt === null) return;
      window.__progressCommits.push(performance.now() - progressAt);
      progressAt = null;
      if (!window.__countMessages) return;
      walk(root.current, (element) => {
        if (element.classList.contains('message')) window.__messageRenders += 1;
      });
    },
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onScheduleFiberRoot: () => {},
  };
  const upload = Object.getOwnPropertyDescriptor(XMLHttpRequestEventTarget.prototype, 'onprogress');
  Object.defineProperty(XMLHttpRequestUpload.prototype, 'onprogress', {
    set(handler) {
      upload.set.call(this, (e) => {
        progressAt = performance.now();
        handler(e);
      });
    },
    get() {
      return upload.get.call(this);
    },
  });
  window.__frames = [];
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    raf((t) => {
      const start = performance.now();
      callback(t);
      window.__frames.push(performance.now() - start);
    });
}

const stats = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? 0;
  return `n=${xs.length} median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${at(1).toFixed(3)} ms`;
};

const folder = mkdtempSync(join(tmpdir(), 'kolvane-bench-'));
const big = join(folder, 'big.bin');
const fd = openSync(big, 'w');
const block = Buffer.alloc(MIB, 0x5a);
for (let i = 0; i < BIG_MIB; i++) writeSync(fd, block);
closeSync(fd);

const e2e = await startE2E({
  launch: {
    args: [
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      '--enable-precise-memory-info',
    ],
  },
});
try {
  e2e.standIn.seedMessages(
    SYSTEM_TEXT_CHANNEL_ID,
    Array.from({ length: MESSAGES }, (_, i) => ({ author: 'bob', text: `message ${i}` })),
  );
  const page = await e2e.client('alice', { initScripts: [[instrument]] });
  await page.locator('.chat-input-area textarea').waitFor();
  await page.locator('.message', { hasText: `message ${MESSAGES - 1}` }).waitFor();
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };

  // The 256 MiB upload, slowed on the stand-in so that progress events come one by one.
  e2e.standIn.driveUploads.throttle = { delayMs: 2 };
  const before = await heap();
  await page.evaluate(() => {
    window.__countMessages = true;
    window.__progressCommits = [];
    window.__messageRenders = 0;
  });
  let peak = before;
  const sampler = setInterval(async () => {
    try {
      peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize);
    } catch {
      // the page may be busy; the next sample counts
    }
  }, 200);
  await page.locator('.chat-input-area input[type=file]').setInputFiles(big);
  await page.locator('.message', { hasText: 'big.bin' }).waitFor({ timeout: 600000 });
  clearInterval(sampler);
  const after = await heap();
  const upload = await page.evaluate(() => ({
    commits: window.__progressCommits,
    messageRenders: window.__messageRenders,
  }));
  console.log(
    `256 MiB upload: heap ${(before / MIB).toFixed(1)} MiB before, peak ${(peak / MIB).toFixed(1)} MiB ` +
      `(+${((peak - before) / MIB).toFixed(1)} MiB), after GC ${(after / MIB).toFixed(1)} MiB (goal: < +16 MiB)`,
  );
  console.log(`progress event to commit: ${stats(upload.commits)} (goal < 2 ms)`);
  console.log(`message items drawn again during the upload: ${upload.messageRenders} (goal 0)`);

  // The recorder for 10 s.
  await page.evaluate(() => (window.__countMessages = false));
  await page.locator('.input-icon-plus').click({ button: 'right' });
  await page.locator('.upload-context-menu-item', { hasText: 'Wyślij wiadomość głosową' }).click();
  const dialog = page.locator('.voice-recorder-modal');
  await dialog.locator('.voice-record-btn').click();
  await dialog.locator('.voice-wave-bar').first().waitFor();
  const start = await page.evaluate(() => {
    window.__frames = [];
    return [window.__commits, window.__recorderCommits];
  });
  await page.waitForTimeout(RECORD_MS);
  const recorder = await page.evaluate(() => ({
    commits: [window.__commits, window.__recorderCommits],
    frames: window.__frames,
  }));
  console.log(
    `recorder, ${RECORD_MS / 1000} s: ${recorder.commits[1] - start[1]} commits drawing it ` +
      `(goal ≤ 12), ${recorder.commits[0] - start[0]} commits on the whole page`,
  );
  console.log(`level bars per frame: ${stats(recorder.frames)} (goal < 0.2 ms)`);
  await dialog.locator('.cancel-modal-btn').click();

  // The drive tab with 1,000 friends.
  const settingsButton = page.locator(
    '.user-panel .control-btn[data-tooltip="Ustawienia użytkownika"]',
  );
  if ((await settingsButton.count()) === 0) {
    console.log('drive tab: the settings window is not in this build; not measured');
  } else {
    const { users } = e2e.standIn.guilds.seed({ users: 1000 });
    e2e.standIn.guilds.seed({ friends: users.map((name) => ['alice', name]) });
    await page
      .locator('.user-item[data-username="user1000"]')
      .first()
      .waitFor({ state: 'attached' })
      .catch(() => {});
    await settingsButton.click();
    const opens = [];
    for (let i = 0; i < 5; i++) {
      await page.locator('.settings-tab[data-tab="moje-konto"]').click();
      opens.push(
        await page.evaluate(
          () =>
            new Promise((resolve) => {
              const start = performance.now();
              document.querySelector('.settings-tab[data-tab="dysk"]').click();
              requestAnimationFrame(() => {
                document.querySelectorAll('.drive-share-card').length;
                resolve(performance.now() - start);
              });
            }),
        ),
      );
    }
    const cards = await page.locator('.drive-share-card').count();
    console.log(`drive tab, 1,000 friends (${cards} cards drawn): ${stats(opens)} (goal < 150 ms)`);
    await page.locator('.drive-share-card .kolvane-toggle').first().click();
    const steps = await page.evaluate(async () => {
      const slider = document.querySelector('.drive-file-slider');
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const out = [];
      for (let i = 0; i < 30; i++) {
        const before = window.__commits;
        const start = performance.now();
        setter.call(slider, String(i % 60));
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        while (window.__commits === before) await new Promise((r) => setTimeout(r, 0));
        out.push(performance.now() - start);
      }
      return out;
    });
    console.log(`drive tab slider step to commit: ${stats(steps)} (goal < 16 ms)`);
  }
} finally {
  await e2e.close();
  rmSync(folder, { recursive: true, force: true });
}
