// What the program suites of the root share: the stand-in chat server with the program pointed
// at it, a signed-in page, clicks as a user makes them, and the close-to-tray flag of the test
// build (`test_close_to_tray`).
import { after, before } from 'node:test';
import { scramble } from '../../ui/e2e/harness.mjs';
import { startStandIn } from '../server/server.js';
import { LOAD_LIMIT_MS } from '../shell/host_process.mjs';

export const testBuild = process.env.KOLVANE_TEST_BUILD;
export const WAIT_MS = LOAD_LIMIT_MS;

/** Starts the stand-in for the suite; answers its handle once the suite runs. */
export function useStandIn() {
  const handle = {};
  before(async () => Object.assign(handle, await startStandIn()));
  after(async () => handle.close?.());
  return handle;
}

/** The program's overrides that point it at the stand-in. */
export const standInEnv = (standIn) => ({
  KOLVANE_CHAT_SERVER_URL: standIn.url,
  KOLVANE_GOOGLE_AUTHORIZE_URL: `${standIn.url}/o/oauth2/v2/auth`,
  KOLVANE_GOOGLE_ACCOUNTS_URL: standIn.url,
  KOLVANE_SIGN_IN_REDIRECT_URL: `${standIn.url}/login`,
});

export const value = async (host, command, args) => (await host.invoke(command, args)).value;

/** Stores a stand-in session for `username` in the page and reloads it: it signs in by session. */
export async function signIn(host, standIn, username = 'alice') {
  const deviceId = await value(host, 'get_device_id');
  const token = scramble(standIn.directory.issueSessionToken(username), deviceId);
  await host.evaluate(`(localStorage.setItem('device_id', ${JSON.stringify(deviceId)}),
    localStorage.setItem('app_username', ${JSON.stringify(username)}),
    localStorage.setItem('app_session_token', ${JSON.stringify(token)}),
    sessionStorage.setItem('kolv_auth_warning_shown_${username}', 'true'),
    location.reload(), true)`);
  await host.waitFor('document.querySelector(".app-root > .app-container") !== null', WAIT_MS);
}

/** Mouse presses at the middle of the page element `selector` (or at `at`), as a user would. */
export async function click(host, { selector, at, clickCount = 1 }) {
  const point =
    at ??
    (
      await host.evaluate(`(() => {
        const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      })()`)
    ).value;
  for (let n = 1; n <= clickCount; n++) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await host.send('Input.dispatchMouseEvent', {
        type,
        ...point,
        button: 'left',
        buttons: type === 'mousePressed' ? 1 : 0,
        clickCount: n,
      });
    }
  }
}

/** Waits until the interface has set close-to-tray to `on`. */
export const closeToTray = (host, on) =>
  host.waitFor(`window.__KOLVANE__.invoke('test_close_to_tray').then((v) => v === ${on})`);
