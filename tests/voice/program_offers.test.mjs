// The real program in a call, and another member who sends it signalling of his own making: a
// plain Socket.IO client signed in as bob in the same voice channel. Nothing of it reaches the web
// engine: no connection is made for it, the engine writes nothing of it to the program's output
// (it wrote about 1,500 errors for 2,000 such events, and one offer with a section of an unknown
// kind took the page's renderer down), and the page writes one line for bob and then counts.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { sharedSetUp, until } from '../../ui/e2e/harness.mjs';
import {
  LOBBY,
  channelColumnProps,
  junkSignalling,
  ownOffer,
  recordPeerConnections,
} from '../../ui/e2e/voiceCheck.mjs';
import { startStandIn } from '../server/server.js';
import { ENGINE_ERROR, startCallProgram } from './call_program.mjs';

const exe = process.env.KOLVANE_EXE;
const WAIT = 60000;

let standIn;
let host;
let bob;

async function setUp() {
  standIn = await startStandIn();
  ({ host, bob } = await startCallProgram(exe, standIn, {
    scripts: [recordPeerConnections],
    limitMs: WAIT,
  }));
  await host.watchConsole();
  await host.evaluate(`(${channelColumnProps})().onJoinVoiceChannel(${JSON.stringify(LOBBY)})`);
  await until(() => standIn.voice.participants(LOBBY).length === 2, WAIT, 'alice in Lobby');
}

async function tearDown() {
  bob?.socket.close();
  await host?.stop();
  await standIn?.close();
}

sharedSetUp(setUp, { undo: tearDown });
after(tearDown);

const pageValue = async (expression) => (await host.evaluate(expression)).value;
const engineErrors = (text) => text.split('\n').filter((line) => ENGINE_ERROR.test(line));

test('a member’s junk offers, answers and candidates never reach the engine', async () => {
  const real = await pageValue(`(${ownOffer})()`);
  const alice = standIn.voice.participants(LOBBY).find((p) => p.username === 'alice').socketId;
  const made = await pageValue('window.__pcs.length');
  const before = { stderr: host.stderr.length, stdout: host.stdout.length };
  const lines = host.consoleLines('error').length;

  const attack = junkSignalling(real);
  for (const [, event, payload] of attack) {
    bob.socket.emit(event, { target: alice, caller: bob.socket.id, ...payload });
  }
  // Then bob speaks: the page hears of it after everything bob sent before.
  bob.socket.emit('speaking', { roomId: LOBBY, speaking: true });
  await host.waitFor(
    `window.document.querySelector('.voice-user[data-username="bob"].speaking') !== null`,
    WAIT,
  );

  assert.equal(await pageValue('window.__pcs.length'), made, 'no connection made for it');
  const output = host.stderr.slice(before.stderr) + host.stdout.slice(before.stdout);
  assert.deepEqual(engineErrors(output), [], 'the engine wrote nothing of it');
  // One line for bob, then what came after it counted, window by window.
  const refusals = () =>
    host
      .consoleLines('error')
      .slice(lines)
      .filter((l) => l.startsWith(`[WEBRTC] Odrzucona sygnalizacja od ${bob.socket.id}:`));
  const counted = () =>
    refusals().reduce((n, l) => n + Number(/powtórzeń w ciągu 10 s: (\d+)/.exec(l)?.[1] ?? 0), 0);
  // (Candidates of a peer without a connection are dropped unseen, as they always were.)
  const refused = attack.filter(([, event]) => event !== 'ice-candidate').length;
  await until(() => counted() === refused - 1, WAIT, 'the refusals counted');
  assert.match(refusals()[0], /: oferta: /);
  assert.equal(refusals().filter((l) => !l.includes('powtórzeń')).length, 1);
});
