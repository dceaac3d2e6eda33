// The real program signed in as alice beside bob, a plain Socket.IO client already in Lobby: the
// set-up of the tests and benches that send the program a call member's signalling.
import { until } from '../../ui/e2e/harness.mjs';
import { CALL_SWITCHES, LOBBY, channelColumnProps } from '../../ui/e2e/voiceCheck.mjs';
import { signIn, standInEnv } from '../app/program_support.mjs';
import { sessionClient } from '../server/testClients.js';
import { startHost } from '../shell/host_process.mjs';

/** A line of the engine's own log (Chromium's form: [pid:tid:time:ERROR:file(line)] text). */
export const ENGINE_ERROR = /^\[[^\]]*:(ERROR|FATAL)[:\]]/;

/**
 * Starts the program on `standIn` with a fake microphone and `scripts` (functions) run in every
 * page, signs alice in and puts bob in Lobby, so that alice, joining, makes no connection of her
 * own to him: any she makes, his offers asked for. Answers `{ host, bob }`; alice has not joined.
 */
export async function startCallProgram(exe, standIn, { scripts = [], limitMs }) {
  const host = await startHost(exe, {
    env: {
      ...standInEnv(standIn),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: ['--use-fake-device-for-media-stream', ...CALL_SWITCHES].join(
        ' ',
      ),
    },
  });
  // A set-up that fails leaves no program running.
  try {
    await host.connect();
    await host.send('Page.enable');
    for (const script of scripts) {
      await host.send('Page.addScriptToEvaluateOnNewDocument', { source: `(${script})()` });
    }
    await host.startupWindowShown();
    await signIn(host, standIn, 'alice');
    await host.waitFor(`(${channelColumnProps})()?.onJoinVoiceChannel !== undefined`, limitMs);
    const bob = await sessionClient(standIn, 'bob');
    bob.socket.emit('join-room', { roomId: LOBBY, username: 'bob' });
    await until(() => standIn.voice.participants(LOBBY).length === 1, limitMs, 'bob in Lobby');
    return { host, bob };
  } catch (error) {
    await host.stop();
    throw error;
  }
}
