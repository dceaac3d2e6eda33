// The root's window in the real program (its test build) under Xvfb, against the stand-in: the
// hidden window is shown once the page has loaded, but not when the system started it with
// start-minimised on; the title bar moves, maximises and closes the frameless window; closing
// hides to the tray (minimises where no tray icon is shown) unless the user said otherwise.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LOAD_LIMIT_MS, startHost } from '../shell/host_process.mjs';
import {
  click,
  closeToTray,
  signIn,
  standInEnv,
  testBuild,
  useStandIn,
  value,
} from './program_support.mjs';

const standIn = useStandIn();

test('the title bar drives the window; closing hides or minimises it unless the user said otherwise', async () => {
  const host = await startHost(testBuild, { env: standInEnv(standIn) });
  try {
    await host.connect();
    await host.watchConsole();
    await host.evaluate('(location.reload(), true)');
    // Shown once the page has loaded, without being asked.
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
    await signIn(host, standIn);
    // The program's engine runs the interface without a complaint.
    assert.deepEqual(host.exceptions(), []);
    const errors = host.consoleLines('error').filter((l) => !l.startsWith('Autoupdater w tle'));
    assert.deepEqual(errors, []);

    const maximized = (on) =>
      host.waitFor(
        `window.__KOLVANE__.invoke('plugin:window|is_maximized').then((v) => v === ${on})`,
      );
    await click(host, { selector: '.sys-btn:nth-child(2)' });
    await maximized(true);
    await click(host, { selector: '.sys-btn:nth-child(2)' });
    await maximized(false);
    // A double click on the bar maximises; on one of its buttons it does not.
    await click(host, { at: { x: 300, y: 16 }, clickCount: 2 });
    await maximized(true);
    await click(host, { selector: '.titlebar-nav .nav-btn:nth-child(1)', clickCount: 2 });
    assert.equal(await value(host, 'plugin:window|is_maximized'), true);
    await click(host, { at: { x: 300, y: 16 }, clickCount: 2 });
    await maximized(false);

    await click(host, { selector: '.sys-btn:nth-child(1)' });
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_minimized')`);
    await host.invoke('plugin:window|unminimize');

    // Close to tray is on by default: the close button minimises the window where no tray icon
    // is shown (Xvfb has no tray area), and hides it where one is; the program runs on.
    await closeToTray(host, true);
    await click(host, { selector: '.sys-btn.close' });
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_minimized')`);
    assert.equal(await value(host, 'plugin:window|is_visible'), true);
    await host.invoke('plugin:window|unminimize');
    await host.invoke('test_tray_area', { present: true });
    await click(host, { selector: '.sys-btn.close' });
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible').then((v) => !v)`);
    assert.equal(host.child.exitCode, null);
    await host.invoke('plugin:window|show');

    // The user's own choice, read after a reload: closing ends the program.
    await host.evaluate(`(localStorage.setItem('kolv_min_to_tray_alice', 'false'),
      location.reload(), true)`);
    await closeToTray(host, false);
    await host.waitFor('document.querySelector(".sys-btn.close") !== null');
    // The program may end before it answers the click.
    click(host, { selector: '.sys-btn.close' }).catch(() => {});
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  } finally {
    await host.stop();
  }
});

test('started by the system with start-minimised on, the window stays hidden', async () => {
  const first = await startHost(testBuild, { env: standInEnv(standIn) });
  let root;
  try {
    await first.connect();
    root = first.root;
    await first.evaluate(`(localStorage.setItem('app_username', 'alice'),
      localStorage.setItem('kolv_start_minimized_alice', 'true'), true)`);
    await closeToTray(first, true);
    first.invoke('test_tray_menu', { id: 'quit' }).catch(() => {});
    assert.equal((await first.exited).code, 0);
  } finally {
    await first.stop({ keepFolders: true });
  }
  const second = await startHost(testBuild, {
    root,
    args: ['--autostart'],
    env: standInEnv(standIn),
  });
  try {
    await second.connect();
    await closeToTray(second, true);
    // Both runs of the start-up logic (300 ms after the start and with the device id) are over
    // once a timer set now has fired.
    await second.evaluate('new Promise((resolve) => setTimeout(resolve, 500))');
    assert.equal(await value(second, 'plugin:window|is_visible'), false);
  } finally {
    await second.stop();
  }
});

test('ended by a signal right after signing in, the next start is still signed in', async () => {
  const host = await startHost(testBuild, { env: standInEnv(standIn) });
  let again;
  try {
    await host.connect();
    await signIn(host, standIn, 'bob');
    // A desktop session ending sends SIGTERM; the storage written moments ago must survive it.
    await host.stop({ keepFolders: true });
    again = await startHost(testBuild, { env: standInEnv(standIn), root: host.root });
    await again.connect();
    await again.waitFor(
      'document.querySelector(".app-root > .app-container") !== null',
      LOAD_LIMIT_MS,
    );
    assert.equal((await again.evaluate(`localStorage.getItem('app_username')`)).value, 'bob');
  } finally {
    await (again ?? host).stop();
  }
});
