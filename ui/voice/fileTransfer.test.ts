// Peer-to-peer transfer between two call members: sources from the stand-in, messages on the
// fake data channels of their connections.
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import i18n from '../resources/i18n';
import {
  callPair,
  closeClients,
  eventually,
  startCallStandIn,
  type CallClient,
} from './testing/callClients';
import type { FakeDataChannel } from './testing/fakePlatform';
import { FILE_REQUEST_TIMEOUT_MS, MAX_CHANNEL_MESSAGE_BYTES } from './fileTransfer';

let server: StandIn;
beforeAll(async () => {
  server = await startCallStandIn();
});
afterEach(closeClients);
afterAll(() => server.close());

const HASH = 'drive-file-1';
const BYTES = [0, 1, 127, 128, 255];

/** The channel a client opened towards the other (its own, the one it sends requests on). */
const channel = (c: CallClient) => c.platform.peers[0].channels[0] as FakeDataChannel;

/** Bob asks for the file; answers alice's side of the channel after the request went through. */
async function ask(alice: CallClient, bob: CallClient) {
  server.voice.registerHolder(alice.socket.id!, HASH);
  bob.call.transfer.requestDownload(HASH);
  await eventually(() => expect(channel(bob).sent).toHaveLength(1));
  expect(channel(bob).messages()).toEqual([{ type: 'request-file', hash: HASH }]);
}

const fileData = (payload: unknown = BYTES, extra: object = {}) =>
  JSON.stringify({ type: 'file-data', hash: HASH, name: 'notatki.txt', payload, ...extra });

describe('sources', () => {
  test.each([
    ['no holder', [], 'chat_area.no_file_sources_alert'],
    ['a holder outside the call', ['someone-else'], 'chat_area.peer_offline_alert'],
  ])('%s shows the alert', async (_, sources, key) => {
    const { bob } = await callPair(server);
    bob.call.transfer.onFileSources({ sources, fileHash: HASH });
    expect(bob.platform.alerts).toEqual([i18n.t(key)]);
    expect(channel(bob).sent).toEqual([]);
  });

  test('a holder whose channel is not open is offline', async () => {
    const { alice, bob } = await callPair(server);
    channel(bob).readyState = 'connecting';
    bob.call.transfer.onFileSources({ sources: [alice.socket.id], fileHash: HASH });
    expect(bob.platform.alerts).toEqual([i18n.t('chat_area.peer_offline_alert')]);
  });
});

describe('the file', () => {
  test('travels whole, is saved under its name and announced; the receiver serves it too', async () => {
    const { alice, bob } = await callPair(server);
    alice.call.transfer.share(HASH, { name: 'notatki.txt', bytes: Uint8Array.from(BYTES) });
    await ask(alice, bob);
    // The request reaches alice on her end of the connection, which answers on that channel.
    const aliceEnd = alice.platform.peers[0].remoteChannel();
    aliceEnd.receive(channel(bob).sent[0]);
    expect(aliceEnd.messages()).toEqual([
      { type: 'file-data', hash: HASH, name: 'notatki.txt', payload: BYTES },
    ]);
    expect(channel(alice).sent).toEqual([]);

    channel(bob).receive(aliceEnd.sent[0]);
    await eventually(() => expect(bob.saved).toEqual([{ name: 'notatki.txt', bytes: BYTES }]));
    await eventually(() =>
      expect(bob.sent(['register-file-owner']).map((e) => e.payload)).toEqual([{ fileHash: HASH }]),
    );
    // Announced as a source, bob can now answer another peer's request.
    const other = bob.platform.peers[0].remoteChannel();
    other.receive(JSON.stringify({ type: 'request-file', hash: HASH }));
    expect(other.messages()[0]).toMatchObject({ type: 'file-data', payload: BYTES });
    // Answered in time: the wait for it ends quietly.
    bob.platform.advance(FILE_REQUEST_TIMEOUT_MS);
    expect(bob.platform.alerts).toEqual([]);
  });

  test('a file too large for one message is refused; the asker gives up after 10 s', async () => {
    const { alice, bob } = await callPair(server);
    const zeros = (n: number) => ({ name: 'big.bin', bytes: new Uint8Array(n) });
    // Each zero byte takes two characters ("0,"), less one for the last.
    const header = JSON.stringify({ type: 'file-data', hash: HASH, name: 'big.bin', payload: [] });
    const fits = Math.floor((MAX_CHANNEL_MESSAGE_BYTES - header.length + 1) / 2);
    expect(alice.call.transfer.share('fits', zeros(fits))).toBe(true);
    expect(alice.call.transfer.share(HASH, zeros(fits + 1))).toBe(false);

    await ask(alice, bob);
    const aliceEnd = alice.platform.peers[0].remoteChannel();
    aliceEnd.receive(channel(bob).sent[0]);
    expect(aliceEnd.sent).toEqual([]);
    bob.platform.advance(FILE_REQUEST_TIMEOUT_MS - 1);
    expect(bob.platform.alerts).toEqual([]);
    bob.platform.advance(1);
    expect(bob.platform.alerts).toEqual([i18n.t('chat_area.no_file_sources_alert')]);
  });

  test('a request for a file not shared gets no answer; a failed send is only logged', async () => {
    const { alice } = await callPair(server);
    const end = channel(alice);
    end.receive(JSON.stringify({ type: 'request-file', hash: 'unknown' }));
    expect(end.sent).toEqual([]);
    alice.call.transfer.share(HASH, { name: 'a', bytes: Uint8Array.from(BYTES) });
    end.failSend = true;
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    end.receive(JSON.stringify({ type: 'request-file', hash: HASH }));
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });

  test('data nobody asked for, from another peer, twice, or malformed is ignored', async () => {
    const { alice, bob } = await callPair(server);
    // Unsolicited.
    channel(bob).receive(fileData());
    await ask(alice, bob);
    // Malformed ones do not use up the request.
    for (const bad of [
      fileData([0, 256]),
      fileData([-1]),
      fileData([1.5]),
      fileData(['1']),
      fileData('0,1,2'),
      fileData(BYTES, { name: '' }),
      fileData(BYTES, { hash: 7 }),
      JSON.stringify({ type: 'file-data', hash: HASH, payload: BYTES }),
      '{not json',
      new ArrayBuffer(4),
    ]) {
      channel(bob).receive(bad);
    }
    // The same hash from someone bob did not ask.
    bob.call.transfer.register('mallory-socket', channel(bob) as unknown as RTCDataChannel);
    channel(bob).receive(fileData());
    expect(bob.saved).toEqual([]);
    bob.call.transfer.register(alice.socket.id!, channel(bob) as unknown as RTCDataChannel);
    channel(bob).receive(fileData());
    channel(bob).receive(fileData([9, 9]));
    await eventually(() => expect(bob.saved).toHaveLength(1));
    expect(bob.saved[0].bytes).toEqual(BYTES);
    await eventually(() => expect(bob.sent(['register-file-owner'])).toHaveLength(1));
  });
});
