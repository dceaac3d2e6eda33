// The navigation in the real program under Xvfb against the stand-in: the version label, a
// kolvane://join/ link handed over by a second start with its notice answered, a 1.6 MB GIF icon
// shrunk by compress_gif, and a channel deleted behind the answered confirmation. The notices are
// the interface's own boxes: the web view's would stop the page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { scramble, sharedSetUp } from '../../ui/e2e/harness.mjs';
import { startStandIn } from '../server/server.js';
import { LOAD_LIMIT_MS, startHost, until } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const WAIT_MS = LOAD_LIMIT_MS;
/** GIF icons above this many bytes go through the host's compress_gif. */
const GIF_THRESHOLD_BYTES = 1572864;
let standIn;
let host;
let env;
let scratch;
const dialogs = [];
const exceptions = [];

/**
 * Clicks an element once the page shows it (a stand-in change reaches the page a little later);
 * a page blocked by a dialog answers only once the dialog is answered.
 */
async function click(selector) {
  const found = `document.querySelector(${JSON.stringify(selector)})`;
  await host.waitFor(`${found} !== null`, WAIT_MS);
  return host.send('Runtime.evaluate', { expression: `${found}.click()`, userGesture: true });
}

/** Waits for the interface's box to show `text` and answers it with OK. */
async function answerBox(text) {
  const shown = `document.querySelector('[role="alertdialog"] .message-box-text')?.textContent`;
  await host.waitFor(`${shown} === ${JSON.stringify(text)}`, WAIT_MS);
  await click('[role="alertdialog"] .message-box-ok');
}

async function setUp() {
  standIn = await startStandIn();
  scratch = mkdtempSync(join(tmpdir(), 'kolvane-navigation-'));
  env = {
    KOLVANE_CHAT_SERVER_URL: standIn.url,
    KOLVANE_GOOGLE_AUTHORIZE_URL: `${standIn.url}/o/oauth2/v2/auth`,
    KOLVANE_GOOGLE_ACCOUNTS_URL: standIn.url,
    KOLVANE_SIGN_IN_REDIRECT_URL: `${standIn.url}/login`,
    KOLVANE_AVATAR_SERVICE_URL: standIn.url,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
  };
  host = await startHost(exe, { env });
  await host.connect();
  host.ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.method === 'Page.javascriptDialogOpening') dialogs.push(msg.params);
    if (msg.method === 'Runtime.exceptionThrown') exceptions.push(msg.params.exceptionDetails);
  });
  await host.send('Page.enable');
  await host.send('Runtime.enable');

  // Signed in as alice by a stand-in session token, stored as the interface stores it.
  const deviceId = (await host.invoke('get_device_id')).value;
  const token = scramble(standIn.directory.issueSessionToken('alice'), deviceId);
  await host.evaluate(`(() => {
    localStorage.setItem('device_id', ${JSON.stringify(deviceId)});
    localStorage.setItem('app_username', 'alice');
    localStorage.setItem('app_session_token', ${JSON.stringify(token)});
    sessionStorage.setItem('kolv_auth_warning_shown_alice', 'true');
    location.reload();
    return true;
  })()`);
  await host.waitFor('document.querySelector(".servers-sidebar") !== null', WAIT_MS);
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
  await standIn?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}

after(tearDown);

test('the version label shows the program version', async () => {
  const version = (await host.invoke('plugin:app|version')).value;
  const label = await host.waitFor('document.querySelector(".server-version-label")?.textContent');
  assert.equal(label, `v${version}`);
});

test('a join link from a second start opens the prompt; the join notice is answered', async () => {
  const [klub] = standIn.guilds.seed({ guilds: [{ name: 'Klub', owner: 'bob' }] }).guilds;
  const second = spawn(exe, [`kolvane://join/${klub.id}`], {
    env: {
      ...process.env,
      ...env,
      DISPLAY: host.display,
      XDG_DATA_HOME: join(host.root, 'data'),
      XDG_CONFIG_HOME: join(host.root, 'config'),
      XDG_RUNTIME_DIR: join(host.root, 'run'),
    },
    stdio: 'ignore',
  });
  let code = null;
  second.on('exit', (c) => (code = c));
  await until(`the second start ends\n${host.stderr}`, () => code !== null);
  assert.equal(code, 0, 'the second start hands over and ends');
  const name = await host.waitFor('document.querySelector(".deeplink-guild-name")?.textContent');
  assert.equal(name, 'Klub');
  await host.waitFor('document.querySelector(".deeplink-action:not([disabled])") !== null');
  await click('.deeplink-action');
  await answerBox('Wysłano prośbę o dołączenie!');
  await until('alice joined', () =>
    standIn.directory.guilds.get(klub.id).members.includes('alice'),
  );
  await host.waitFor(`document.querySelector('.server-icon[data-tooltip="Klub"]') !== null`);
});

test('a 1.6 MB GIF icon goes through compress_gif; a channel is deleted behind the confirmation', async () => {
  // Seven 500x500 frames of noise: about 1.7 MB, over the 1.5 MiB line.
  const gif = join(scratch, 'icon.gif');
  const frames = Array.from({ length: 7 }, (_, i) => [
    '(',
    '-size',
    '500x500',
    'xc:',
    '+noise',
    'Random',
    '-seed',
    String(i),
    ')',
  ]).flat();
  execFileSync('convert', [...frames, '-delay', '10', '-loop', '0', gif]);
  const size = statSync(gif).size;
  assert.ok(size > GIF_THRESHOLD_BYTES, `fixture of ${size} bytes`);

  await click('.add-server');
  await host.waitFor('document.querySelector("#add-guild-name") !== null');
  const { root } = await host.send('DOM.getDocument');
  const { nodeId } = await host.send('DOM.querySelector', {
    nodeId: root.nodeId,
    selector: '.server-modal input[type=file]',
  });
  await host.send('DOM.setFileInputFiles', { nodeId, files: [gif] });
  await host.waitFor(
    'getComputedStyle(document.querySelector(".guild-icon-preview") ?? document.body).backgroundImage.includes("data:image/gif")',
    60000,
  );
  await host.evaluate(`(() => {
    const field = document.querySelector('#add-guild-name');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'Galeria');
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);
  await click('.create-guild-submit');
  const made = await until('the guild', () =>
    [...standIn.directory.guilds.values()].find((g) => g.name === 'Galeria'),
  );
  const icon = Buffer.from(made.icon.slice('data:image/gif;base64,'.length), 'base64');
  assert.equal(icon.subarray(0, 4).toString(), 'GIF8');
  assert.ok(icon.length < size, `shrunk from ${size} to ${icon.length} bytes`);

  await click('.server-icon[data-tooltip="Galeria"]');
  const voice = made.channels.find((c) => c.type === 'voice');
  await host.waitFor(
    `document.querySelector('[data-channel-id="${voice.id}"] .gear-icon') !== null`,
  );
  await click(`[data-channel-id="${voice.id}"] .gear-icon`);
  await host.waitFor('document.querySelector(".delete-channel-button") !== null');
  await click('.delete-channel-button');
  await answerBox('Czy na pewno chcesz usunąć ten kanał? Tej operacji nie można cofnąć.');
  await until('the channel deleted', () => !made.channels.some((c) => c.id === voice.id));
  assert.deepEqual(exceptions, [], 'no uncaught errors in the page');
  assert.deepEqual(dialogs, [], 'no box of the web view');
});
