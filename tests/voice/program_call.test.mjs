// The real program in a call with two Chromium clients against the stand-in: its fake microphone
// plays a tone (through QTWEBENGINE_CHROMIUM_FLAGS, the microphone granted by the host), audio
// flows both ways, it keeps speaking with its window closed to the tray, it leaves from the voice
// panel, and with no session bus its calls fork no dbus-launch.
import assert from 'node:assert/strict';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { scramble, sharedSetUp, until } from '../../ui/e2e/harness.mjs';
import {
  CALL_SWITCHES,
  LOBBY,
  TONES,
  channelColumnProps,
  dominantFrequencies,
  lobbyMembers,
  startCallE2E,
  toneClient,
  untilHears,
  writeToneFile,
} from '../../ui/e2e/voiceCheck.mjs';
import { startHost } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const WAIT = 30000;

let e2e;
let host;
let folder;
const pages = {};
/** What the program's page threw, and the errors its call code logged. */
const problems = [];
const CALL_LOG = /^\[(VOICE|WEBRTC|P2P|TURN)\]|Błąd statystyk WebRTC/;

/** The channel column's props, as the root hands them. */
const COLUMN = `(${channelColumnProps})()`;

const members = () => lobbyMembers(e2e.standIn);

const programHears = (tones) =>
  untilHears(
    async () => (await host.evaluate(`(${dominantFrequencies})()`)).value,
    tones,
    'the program hears both clients',
    WAIT,
  );
const pageHears = (user, tones) =>
  untilHears(
    () => pages[user].evaluate(dominantFrequencies),
    tones,
    `${user} hears ${tones}`,
    WAIT,
  );

/**
 * A dbus-launch that fails as a missing one does, noting each start: with no session bus, libdbus
 * forks the whole program to run it (from the PATH when the system has none).
 */
function fakeDbusLaunch() {
  const bin = join(folder, 'bin');
  mkdirSync(bin);
  const script = join(bin, 'dbus-launch');
  writeFileSync(script, `#!/bin/sh\necho "$@" >> ${join(folder, 'dbus-launches')}\nexit 1\n`);
  chmodSync(script, 0o755);
  return bin;
}

async function setUp() {
  folder = mkdtempSync(join(tmpdir(), 'kolvane-voice-program-'));
  e2e = await startCallE2E();
  const wav = writeToneFile(join(folder, 'karolina.wav'), TONES.karolina);
  const bin = fakeDbusLaunch();
  host = await startHost(exe, {
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      KOLVANE_CHAT_SERVER_URL: e2e.standIn.url,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: [
        '--use-fake-device-for-media-stream',
        `--use-file-for-fake-audio-capture=${wav}`,
        ...CALL_SWITCHES,
      ].join(' '),
    },
  });
  await host.connect();
  // What the page throws or its call code logs as an error fails the last check.
  await host.send('Runtime.enable');
  host.ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.method === 'Runtime.exceptionThrown') {
      problems.push(msg.params.exceptionDetails.exception?.description ?? 'exception');
    } else if (msg.method === 'Runtime.consoleAPICalled' && msg.params.type === 'error') {
      const text = msg.params.args.map((a) => a.value ?? a.description).join(' ');
      if (CALL_LOG.test(text)) problems.push(text);
    }
  });
  await host.startupWindowShown();

  // Signed in as karolina by a stand-in session, scrambled under the host's device id.
  const deviceId = (await host.invoke('get_device_id')).value;
  const token = scramble(e2e.standIn.directory.issueSessionToken('karolina'), deviceId);
  await host.evaluate(`(() => {
    localStorage.setItem('device_id', ${JSON.stringify(deviceId)});
    localStorage.setItem('app_username', 'karolina');
    localStorage.setItem('app_session_token', ${JSON.stringify(token)});
    sessionStorage.setItem('kolv_auth_warning_shown_karolina', 'true');
    location.reload();
    return true;
  })()`);
  await host.waitFor(`(${COLUMN})?.onJoinVoiceChannel !== undefined`, WAIT);

  for (const user of ['alice', 'bob']) pages[user] = await toneClient(e2e, user, folder);
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
  await e2e?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
}

after(tearDown);

test('the program and two browsers talk in Lobby, audio both ways', async () => {
  await host.evaluate(`(${COLUMN}).onJoinVoiceChannel(${JSON.stringify(LOBBY)})`);
  await until(() => members().includes('karolina'), WAIT, 'the program in Lobby');
  for (const user of ['alice', 'bob']) {
    await pages[user].click('.voice-channel');
    await until(() => members().includes(user), WAIT, `${user} in Lobby`);
  }
  await programHears([TONES.alice, TONES.bob]);
  await pageHears('alice', [TONES.bob, TONES.karolina]);
  await pageHears('bob', [TONES.alice, TONES.karolina]);
});

test('closed to the tray, the program still speaks: the others hear its tone and its pauses', async () => {
  await host.invoke('plugin:window|hide');
  await host.waitFor('document.hidden');
  const speaking = (state) =>
    pages.alice.waitForFunction(
      (s) =>
        document
          .querySelector('.voice-user[data-username="karolina"]')
          ?.classList.contains('speaking') === s,
      state,
      { timeout: WAIT },
    );
  // The gate opens on each tone and closes in each pause, a few times over.
  for (const state of [false, true, false, true]) await speaking(state);
  await pageHears('alice', [TONES.bob, TONES.karolina]);
  await host.invoke('plugin:window|show');
});

test('leaving from the voice panel', async () => {
  const button = `document.querySelector('.voice-controls-panel .voice-disconnect')`;
  await host.waitFor(`${button} !== null`, WAIT);
  await host.evaluate(`${button}.click()`);
  await until(() => !members().includes('karolina'), WAIT, 'the program left Lobby');
  await pageHears('alice', [TONES.bob]);
});

test('the program’s page threw nothing and its calls logged no errors', () => {
  assert.deepEqual(problems, []);
});

test('with no session bus, the program forked no dbus-launch in its calls', () => {
  const launches = join(folder, 'dbus-launches');
  assert.equal(existsSync(launches) ? readFileSync(launches, 'utf8') : '', '');
});
