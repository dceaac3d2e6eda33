// Shared pieces of the end-to-end checks: the built interface served on loopback, the stand-in
// chat server, Debian's Chromium, a stand-in of the host bridge, and clients already signed in as
// a stand-in user (each in its own browser context, so each has its own storage).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterEach, beforeEach } from 'node:test';
import { startStandIn } from '../../tests/server/server.js';
import { LOAD_MS, openChromiumBrowser } from '../scripts/chromium.mjs';
import { serveFolder } from './serveFolder.mjs';

export const ui = resolve(import.meta.dirname, '..');
export const output = resolve(ui, '../test-output');
export const dist = join(ui, 'dist');
export const settings = JSON.parse(readFileSync(resolve(ui, '../manifest/settings.json'), 'utf8'));
export { LOAD_MS };

/** RC4 of a text under a key (the scrambled storage's cipher; both directions are the same). */
function rc4(key, bytes) {
  const s = Array.from({ length: 256 }, (_, i) => i);
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + s[i] + key.charCodeAt(i % key.length)) % 256;
    [s[i], s[j]] = [s[j], s[i]];
  }
  const out = [];
  for (let n = 0, i = 0, j = 0; n < bytes.length; n++) {
    i = (i + 1) % 256;
    j = (j + s[i]) % 256;
    [s[i], s[j]] = [s[j], s[i]];
    out.push(bytes[n] ^ s[(s[i] + s[j]) % 256]);
  }
  return out;
}

/** The stored form of a token: UTF-8, RC4 under device id + salt, hex. */
export function scramble(value, deviceId) {
  const bytes = rc4(deviceId + settings.storageSalt, [...Buffer.from(value, 'utf8')]);
  return Buffer.from(bytes).toString('hex');
}

export function unscramble(hex, deviceId) {
  const bytes = rc4(deviceId + settings.storageSalt, [...Buffer.from(hex, 'hex')]);
  return Buffer.from(bytes).toString('utf8');
}

/**
 * What the shell injects at document start, standing in: commands, events and overrides. Pages
 * on `localhost` stay plain browser pages (same build, another origin, its own storage).
 * `window.__hostCommands` may be filled by a test's own init script with answers by command
 * name (a function of the arguments); every call is logged in `window.__hostCalls`, a call with
 * bytes too.
 */
export function hostBridgeStandIn(overrides) {
  if (location.hostname === 'localhost') {
    window.__KOLVANE_SETTINGS__ = overrides;
    return;
  }
  const listeners = new Map();
  window.__openedUrls = [];
  window.__hostCalls = [];
  window.__hostCommands = window.__hostCommands ?? {};
  window.__emitHostEvent = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, payload });
  };
  window.__KOLVANE__ = {
    settings: overrides,
    async invoke(command, args) {
      window.__hostCalls.push({ command, args });
      if (command === 'plugin:opener|open_url') {
        window.__openedUrls.push(args.url);
        return null;
      }
      const answer = window.__hostCommands[command];
      if (answer) return answer(args);
      throw `Command ${command} not found`;
    },
    // The bytes reach the command as the list of numbers the command itself would read.
    async invokeBytes(command, args, key, bytes) {
      const data = bytes instanceof Blob ? await bytes.arrayBuffer() : bytes;
      return window.__KOLVANE__.invoke(command, { ...args, [key]: [...new Uint8Array(data)] });
    },
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
  };
}

/**
 * Init script: answers what the interface's root asks the host at start (device id, arguments,
 * window, view preset, autostart, close to tray, update check, clipboard). Pass a device id.
 */
export function rootHostAnswers(deviceId) {
  Object.assign(window.__hostCommands, {
    get_device_id: () => deviceId,
    get_cli_args: () => ['kolvane'],
    'plugin:window|show': () => null,
    'plugin:window|unminimize': () => null,
    'plugin:window|set_focus': () => null,
    sync_view_preset: () => null,
    'plugin:autostart|is_enabled': () => false,
    set_minimize_to_tray: () => null,
    'plugin:updater|check': () => null,
    'plugin:clipboard-manager|write_text': () => null,
  });
}

/** The address settings that point a client at the stand-in. */
export function standInOverrides(standIn) {
  return {
    chatServerUrl: standIn.url,
    googleAuthorizeUrl: `${standIn.url}/o/oauth2/v2/auth`,
    googleAccountsUrl: standIn.url,
    signInRedirectUrl: `${standIn.url}/login`,
    // Drive (API, image host, download page) is the stand-in's too (tests/server/drive.js).
    googleApiUrl: standIn.url,
    driveImageUrl: standIn.url,
    driveWebUrl: standIn.url,
    driveContentUrl: standIn.url,
  };
}

/** Builds ui/dist when it is missing. */
export function ensureDist() {
  if (!existsSync(join(dist, 'index.html'))) {
    execFileSync('npm', ['run', '--silent', 'build'], { cwd: ui, stdio: 'inherit' });
  }
  mkdirSync(output, { recursive: true });
}

/** What a page signed in as `username` on `standIn` holds in its storage. */
export async function signedInStorage(standIn, username) {
  const deviceId = `e2e-device-${username}`;
  return {
    device_id: deviceId,
    app_username: username,
    // A stand-in in a child process (standInProcess.js) answers through a promise.
    app_session_token: scramble(await standIn.directory.issueSessionToken(username), deviceId),
    // The notice of early development shows once per session; tests meet it on purpose.
    [`kolv_auth_warning_shown_${username}`]: 'true',
  };
}

/** Page script: puts `items` (from `signedInStorage`) into the storage once per tab. */
export function seedStorage(items) {
  if (sessionStorage.getItem('__e2e_seeded')) return;
  sessionStorage.setItem('__e2e_seeded', '1');
  for (const [k, v] of Object.entries(items)) {
    if (k.startsWith('kolv_auth_warning_shown_')) sessionStorage.setItem(k, v);
    else localStorage.setItem(k, v);
  }
}

/**
 * Starts the stand-in (options as `startStandIn`), serves ui/dist (or `serve`, another built
 * folder) and opens Chromium. `client(username)` opens a page in a fresh context, signed in by a
 * stand-in session token, at `path` of the served folder (`url` names another page to open
 * instead). `launch` passes options to Chromium (e.g. fake-device switches); a client's own
 * `browserArgs` give it a browser of its own with those switches added (switches such as the
 * fake capture file hold for a whole browser). Pages reach the Drive stand-in's files at
 * http://media.localhost/media, as in the program. `client(u, { clock: true })` gives that
 * client's context Playwright's clock before the page loads. `standIn` joins a stand-in already
 * running (one a program under test also talks to); it is left running at `close`.
 */
export async function startE2E({
  standIn: joined,
  standInOptions = {},
  launch = {},
  // A step (a click, a file pick) waits for its element; on a machine loaded by the rest of the
  // suite one can take tens of seconds, and only a step that never completes should fail.
  stepMs = 60000,
  serve = dist,
} = {}) {
  ensureDist();
  const standIn = joined ?? (await startStandIn(standInOptions));
  let app;
  try {
    app = await serveFolder(serve);
  } catch (error) {
    if (!joined) await standIn.close();
    throw error;
  }
  // The host's media scheme (http://media.localhost/media) is the stand-in's /media here.
  const launchWith = (extra = []) =>
    openChromiumBrowser({
      ...launch,
      args: [
        `--host-resolver-rules=MAP media.localhost 127.0.0.1:${standIn.port}`,
        ...(launch.args ?? []),
        ...extra,
      ],
    });
  let browser;
  try {
    browser = await launchWith();
  } catch (error) {
    app.server.close();
    if (!joined) await standIn.close();
    throw error;
  }
  const ownBrowsers = [];
  let closed = false;
  const pages = [];

  async function client(
    username,
    {
      host = true,
      overrides = {},
      initScripts = [],
      path = '/',
      url,
      browserArgs,
      clock = false,
    } = {},
  ) {
    let owner = browser;
    if (browserArgs) {
      owner = await launchWith(browserArgs);
      ownBrowsers.push(owner);
    }
    const context = await owner.newContext();
    // A fake clock that still flows; a test moves it on with `page.clock`.
    if (clock) await context.clock.install();
    await context.addInitScript(hostBridgeStandIn, {
      ...standInOverrides(standIn),
      ...overrides,
    });
    for (const [script, arg] of initScripts) await context.addInitScript(script, arg);
    if (username) {
      await context.addInitScript(seedStorage, await signedInStorage(standIn, username));
    }
    const page = await context.newPage();
    page.setDefaultTimeout(stepMs);
    page.setDefaultNavigationTimeout(LOAD_MS);
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e)));
    const base = host ? app.url : app.url.replace('127.0.0.1', 'localhost');
    // `url` opens another page than the served folder's (a page built for a check).
    await page.goto(url ?? `${base}${path}`);
    pages.push(page);
    return page;
  }

  return {
    standIn,
    app,
    browser,
    client,
    pages,
    async close() {
      if (closed) return;
      closed = true;
      await Promise.all(ownBrowsers.map((b) => b.close()));
      await browser.close();
      app.server.close();
      if (!joined) await standIn.close();
    },
  };
}

/** Drops files on the chat area as the system does: one drop event with a data transfer. */
export function dropFiles(page, files) {
  return page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, text, type } of list) transfer.items.add(new File([text], name, { type }));
    const area = document.querySelector('.chat-area');
    area.dispatchEvent(new DragEvent('dragenter', { bubbles: true, dataTransfer: transfer }));
    area.dispatchEvent(new DragEvent('drop', { bubbles: true, dataTransfer: transfer }));
  }, files);
}

/**
 * A node:test file's shared set-up, in place of `before`: `setUp` runs before the first case.
 * When it fails, only that case fails: `undo` clears what it left and the next case tries again.
 * When a case fails, `recover` (if given) runs before the next one, so a page the failed case
 * left half-way (a dialog open, a wait cut short) does not fail the cases after it.
 */
export function sharedSetUp(setUp, { undo, recover } = {}) {
  let ready;
  let failed = false;
  beforeEach(async () => {
    if (!ready) {
      failed = false;
      ready = setUp().catch(async (error) => {
        ready = undefined;
        await undo?.().catch(() => {});
        throw error;
      });
    }
    await ready;
    if (failed) {
      failed = false;
      await recover?.();
    }
  });
  afterEach((t) => {
    if (!t.passed) failed = true;
  });
}

/** Reloads each page a failed case may have left half-way and waits until `ready` shows. */
export async function reloadPages(pages, ready) {
  for (const page of pages) {
    if (page.isClosed()) continue;
    await page.reload();
    if (ready) await page.locator(ready).first().waitFor({ timeout: LOAD_MS });
  }
}

/** Polls a Node-side condition until it holds or `ms` pass (generous: the run loads every core). */
export async function until(condition, ms = 30000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/**
 * What of a dialog's texts, fields and buttons touches its panel's edges (closer than 16 px), and
 * whether its last button row sits right under what stands before it (closer than 12 px).
 */
export function crampedParts(page, panel) {
  return page.evaluate((selector) => {
    const root = document.querySelector(selector);
    const box = root.getBoundingClientRect();
    const rect = (el) => el.getBoundingClientRect();
    const parts = [
      ...root.querySelectorAll(
        'h2, p, input, .message-preview-container, button:not(.close-modal-btn)',
      ),
    ].filter((el) => rect(el).width > 0);
    const faults = parts
      .filter((el) => {
        const r = rect(el);
        return (
          Math.min(r.left - box.left, box.right - r.right, r.top - box.top, box.bottom - r.bottom) <
          16
        );
      })
      .map((el) => `${el.tagName} "${el.textContent.slice(0, 24)}" at the edge`);
    const buttonsTop = Math.max(
      ...parts.filter((el) => el.tagName === 'BUTTON').map((el) => rect(el).top),
    );
    const textBottom = Math.max(
      ...parts
        .filter((el) => el.tagName !== 'BUTTON' && rect(el).bottom <= buttonsTop)
        .map((el) => rect(el).bottom),
    );
    if (buttonsTop - textBottom < 12) faults.push('the buttons sit right under the text');
    return faults;
  }, panel);
}

/** Whether the dialog's "✕" lies in the panel's own top right corner and takes a press there. */
export function closeInCorner(page, panel) {
  return page.evaluate((selector) => {
    const root = document.querySelector(selector);
    const box = root.getBoundingClientRect();
    const close = root.querySelector('.close-modal-btn').getBoundingClientRect();
    const hit = document.elementFromPoint(
      close.left + close.width / 2,
      close.top + close.height / 2,
    );
    return (
      close.top >= box.top &&
      close.top - box.top < 24 &&
      close.right <= box.right &&
      box.right - close.right < 24 &&
      hit?.closest('.close-modal-btn') !== null
    );
  }, panel);
}
