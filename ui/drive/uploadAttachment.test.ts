// Uploads against the real stand-in: the Drive API, lent drives and the chat server's events.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import type { ChatUser, RoomMessage } from '../core/records';
import { setScrambledItem } from '../core/scrambledStorage';
import { resetSettingsForTests } from '../core/settings';
import { StorageKeys } from '../resources/storageKeys';
import { createAppStore, type AppStore } from '../core/store';
import { installFakeHost, type FakeHost } from '../core/testing/fakeHost';
import { answerMessageBoxes, type AnsweredBoxes } from '../core/testing/messageBoxes';

// jsdom decodes no pictures, so an image's preview would never come: previews are none here,
// unless a test holds them back.
const previews = vi.hoisted(() => ({ held: null as Promise<null> | null }));
vi.mock('../media', () => ({
  makeImagePreview: async () => previews.held,
  captureVideoPoster: async () => null,
}));

type UploadModule = typeof import('./uploadAttachment');
type FolderModule = typeof import('./driveFolders');
type StateModule = typeof import('./uploadState');
type SocketModule = typeof import('../core/socket');
type ChatSocket = InstanceType<SocketModule['ChatSocket']>;

const MIB = 1024 * 1024;
let server: StandIn;
let up: UploadModule;
let folders: FolderModule;
let state: StateModule;
let sockets: SocketModule;
let alice: ChatSocket;
let bob: ChatSocket;
let store: AppStore;
let host: FakeHost;
let toasts: string[];
let boxes: AnsweredBoxes;
let dmRoom: string;

async function signIn(name: string): Promise<{ socket: ChatSocket; accessToken: string }> {
  const token = server.directory.issueSessionToken(name);
  const socket = sockets.createChatSocket(server.url, { token, accessToken: '' });
  const login = new Promise<{ accessToken: string }>((resolve) =>
    socket.once('login-success', (p) => resolve(p as { accessToken: string })),
  );
  socket.emit('session-login', { token, roomId: 'Ogólny' });
  return { socket, accessToken: (await login).accessToken };
}

beforeAll(async () => {
  server = await startStandIn();
  window.__KOLVANE_SETTINGS__ = {
    chatServerUrl: server.url,
    googleApiUrl: server.url,
    driveWebUrl: server.url,
  };
  resetSettingsForTests();
  [up, folders, state, sockets] = await Promise.all([
    import('./uploadAttachment'),
    import('./driveFolders'),
    import('./uploadState'),
    import('../core/socket'),
  ]);
  sockets.socket.close();
  alice = (await signIn('alice')).socket;
  bob = (await signIn('bob')).socket;
  dmRoom = server.directory.createDmRoom(['alice', 'bob']).id;
  window.addEventListener('show-toast', (e) => {
    const detail = (e as CustomEvent).detail as string | { text: string };
    toasts.push(typeof detail === 'string' ? detail : detail.text);
  });
}, 60000);

afterEach(() => boxes.stop());

afterAll(async () => {
  alice.close();
  bob.close();
  await server.close();
});

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  boxes = answerMessageBoxes();
  toasts = [];
  // Storage is emptied after every test.
  setScrambledItem(StorageKeys.googleAccessToken, server.directory.issueAccessToken('alice'));
  state.resetUploadState();
  server.driveUploads.failures.clear();
  server.driveUploads.releaseStalled();
  server.unstall('make-file-public');
  server.unstall('request-upload-url');
  host = installFakeHost({
    save_message: () => null,
    compress_gif: (a) => (a.bytes as number[]).slice(0, 10),
  });
  store = createAppStore({ storage: window.localStorage, changeLanguage: () => {} });
  const s = store.getState();
  s.setUsername('alice');
  s.setUserAvatar('av');
  s.setActiveGuildId('dm');
  s.setActiveChannel(dmRoom);
});

const file = (name: string, bytes: number | string, type = '') =>
  new File([typeof bytes === 'string' ? bytes : new Uint8Array(bytes)], name, { type });
const upload = (f: File, channel = dmRoom, replyTo: RoomMessage | null = null) =>
  up.uploadAttachment(f, { channel, replyTo, store, socket: alice });
const sent = () => store.getState().messages;
const driveRequests = (kind: string) => server.drive.requests.filter((r) => r.kind === kind);
/** Resolves once the server has handled all alice sent before (one connection keeps order). */
const settled = () =>
  new Promise((resolve) =>
    alice.emit('fetch-messages-meta', { channel: '', beforeId: null, limit: 1 }, resolve),
  );
const eventsOf = (event: string, user = 'alice') =>
  server.received.filter((e) => e.event === event && e.username === user);
const listed = () => state.uploadStore.getState().uploads;
/** The strip's Cancel of the running upload. */
const cancelRunning = () => state.cancelUpload(listed().find((u) => u.running)!.id);

describe('own drive', () => {
  test('a picked file lands in the chain of the chat, is public and is sent with its data', async () => {
    await upload(file('notes.txt', 'hello', 'text/plain'), dmRoom, {
      id: '77',
      author: 'bob',
      text: 'q',
      channel: dmRoom,
    });
    const [message] = sent();
    expect(message).toMatchObject({
      author: 'alice',
      channel: dmRoom,
      type: 'file',
      replyTo: '77',
    });
    const data = message.fileData!;
    expect(data).toMatchObject({
      name: 'notes.txt',
      size: 5,
      cloudOwner: 'alice',
      compressedLink: '',
    });
    expect(data.width).toBeUndefined();
    const stored = server.drive.files.get(data.hash)!;
    expect([stored.owner, stored.readableByLink, stored.bytes.toString()]).toEqual([
      'alice',
      true,
      'hello',
    ]);
    expect(data.link).toContain(data.hash);
    // The channel id has no "-": no peer, so the file goes to myStorage.
    const parent = server.drive.files.get(stored.parents[0])!;
    expect(parent.name).toBe('myStorage');
    expect(server.drive.files.get(parent.parents[0])!.name).toBe('Kolvane');
    await vi.waitFor(() =>
      expect(eventsOf('personal-upload-done').at(-1)?.payload).toEqual({ sizeBytes: 5 }),
    );
    // Cached once the server's answer to the message is back, which may come after the report.
    await vi.waitFor(() =>
      expect(host.calls.find((c) => c.command === 'save_message')?.args).toMatchObject({
        msgType: 'file',
        accountOwner: 'alice',
      }),
    );
    // The server's id replaced the temporary one.
    expect(typeof sent()[0].id).toBe('string');
    expect(state.uploadStore.getState()).toMatchObject({
      uploading: false,
      sessionBytes: { personal: 5 },
    });

    const searches = driveRequests('search').length;
    await upload(file('again.txt', 'x'));
    expect(driveRequests('search').length).toBe(searches);
    expect(sent()).toHaveLength(2);
  });

  test("a file's message waits below the others until the server answers; a refused one is not cached", async () => {
    server.stall('chat-message');
    try {
      await upload(file('waiting.txt', 'w'));
    } finally {
      server.unstall('chat-message');
    }
    expect(sent()).toEqual([expect.objectContaining({ type: 'file', pending: true })]);
    server.messages.refuseChatMessages = true;
    try {
      await upload(file('refused.txt', 'r'));
      await vi.waitFor(() => expect(sent()[1]).toMatchObject({ pending: false, failed: true }));
    } finally {
      server.messages.refuseChatMessages = false;
    }
    await settled();
    expect(host.calls.filter((c) => c.command === 'save_message')).toEqual([]);
  });

  test('guild channels go to sharedStorage/<guild>/<channel>', async () => {
    const { guilds } = server.guilds.seed({
      guilds: [{ name: 'G', owner: 'alice', members: ['alice', 'bob'] }],
    });
    const channel = guilds[0].channels.find((c: { type: string }) => c.type === 'text')!.id;
    store.getState().setActiveGuildId(guilds[0].id);
    await upload(file('g.txt', 'g'), channel);
    const stored = server.drive.files.get(sent()[0].fileData!.hash)!;
    const chain = [];
    for (let id = stored.parents[0]; id; id = server.drive.files.get(id)!.parents[0]) {
      chain.unshift(server.drive.files.get(id)!.name);
    }
    expect(chain).toEqual(['Kolvane', 'sharedStorage', guilds[0].id, channel]);
  });

  test('hostile folder names are found again after the cache empties', async () => {
    const token = server.directory.issueAccessToken('alice');
    for (const name of ["it's", 'back\\slash', "x' or name = 'myStorage"]) {
      const first = await folders.findOrCreateDriveFolder(token, name, undefined, alice);
      folders.driveFolderCache.clear();
      const creates = driveRequests('create').length;
      expect(await folders.findOrCreateDriveFolder(token, name, undefined, alice)).toBe(first);
      expect(driveRequests('create').length).toBe(creates);
      expect(server.drive.files.get(first!)!.name).toBe(name);
    }
  });

  test('an expired token asks for a new one once, empties the cache and shows nothing', async () => {
    folders.driveFolderCache.clear();
    setScrambledItem(StorageKeys.googleAccessToken, 'expired-token');
    const refreshes = eventsOf('refresh-drive-token').length;
    await upload(file('t.txt', 't'));
    await vi.waitFor(() => expect(eventsOf('refresh-drive-token').length).toBe(refreshes + 1));
    expect(folders.driveFolderCache.size).toBe(0);
    expect([sent(), boxes.texts, toasts]).toEqual([[], [], []]);
  });

  test('a token that expires with the folders cached is refreshed at the session request', async () => {
    await upload(file('first.txt', 'x'));
    expect(folders.driveFolderCache.size).toBeGreaterThan(0);
    setScrambledItem(StorageKeys.googleAccessToken, 'expired-token');
    const refreshes = eventsOf('refresh-drive-token').length;
    await upload(file('second.txt', 'x'));
    expect(toasts).toEqual(['❌ Nie udało się rozpocząć sesji wgrywania']);
    await vi.waitFor(() => expect(eventsOf('refresh-drive-token').length).toBe(refreshes + 1));
    expect(folders.driveFolderCache.size).toBe(0);
    expect(sent().map((m) => m.fileData?.name)).toEqual(['first.txt']);
  });

  test('another Drive error is shown in the alert and nothing is sent', async () => {
    folders.driveFolderCache.clear();
    server.driveUploads.failures.set('search', 500);
    await upload(file('t.txt', 't'));
    expect(boxes.texts).toEqual(['Błąd API Dysku: Stand-in failure of search']);
    expect(sent()).toEqual([]);
  });

  test('GIFs: 1 MiB goes as is; one byte more goes shrunk under "-compressed"; the message keeps the picked name', async () => {
    const cases: [string, number, boolean, string][] = [
      ['a.gif', MIB, false, 'a.gif'],
      ['b.gif', MIB + 1, true, 'b-compressed.gif'],
      ['C.GIF', MIB + 1, true, 'C.GIF'],
    ];
    for (const [name, size, shrunk, stored] of cases) {
      host.calls.length = 0;
      await upload(file(name, size, 'image/gif'));
      expect(
        host.calls.some((c) => c.command === 'compress_gif'),
        name,
      ).toBe(shrunk);
      const message = sent().at(-1)!;
      expect(message.fileData).toMatchObject({ name, size });
      const drive = server.drive.files.get(message.fileData!.hash)!;
      expect([drive.name, drive.bytes.length]).toEqual([stored, shrunk ? 10 : size]);
    }
  });

  test('without a token the alert asks to sign in and nothing is requested', async () => {
    localStorage.removeItem(StorageKeys.googleAccessToken);
    const before = server.drive.requests.length;
    await upload(file('t.txt', 't'));
    expect(boxes.texts).toEqual([
      'Musisz być zalogowany tokenem dostępu, żeby wysyłać pliki do własnej chmury!',
    ]);
    expect(server.drive.requests.length).toBe(before);
    setScrambledItem(StorageKeys.googleAccessToken, server.directory.issueAccessToken('alice'));
  });

  test('cancel during the transfer ends with the cancelled toast; the next upload waits its turn', async () => {
    server.driveUploads.stalled.add('transfer');
    const first = upload(file('slow.txt', 'slow'));
    const second = upload(file('next.txt', 'next'));
    await vi.waitFor(() => expect(driveRequests('session').length).toBeGreaterThan(0), 10000);
    await vi.waitFor(() => expect(server.driveUploads.held.length).toBe(1), 10000);
    expect(state.uploadStore.getState().uploading).toBe(true);
    server.driveUploads.stalled.clear();
    cancelRunning();
    await first;
    expect(toasts).toEqual(['❌ Anulowano']);
    await second;
    expect(sent().map((m) => m.fileData?.name)).toEqual(['next.txt']);
    server.driveUploads.releaseStalled();
  });

  test.each([
    {
      stage: 'the preview',
      hold: () => {
        previews.held = new Promise(() => {});
        return file('held.png', 'png', 'image/png');
      },
      reached: () => true,
    },
    {
      stage: 'the folder chain',
      hold: () => {
        // A guild whose folder is not known yet: its search is held.
        store.getState().setActiveGuildId('g-cancel');
        server.driveUploads.stalled.add('search');
        return file('held.txt', 'x', 'text/plain');
      },
      reached: () => server.driveUploads.held.length > 0,
    },
    {
      stage: 'the GIF shrinking',
      hold: () => {
        host.uninstall();
        host = installFakeHost({
          save_message: () => null,
          compress_gif: () => new Promise(() => {}),
        });
        return file('held.gif', MIB + 1, 'image/gif');
      },
      reached: () => host.calls.some((c) => c.command === 'compress_gif'),
    },
  ])('cancel during $stage ends the upload: nothing goes, the folders stay known', async (row) => {
    await upload(file('before.txt', 'x'));
    const known = new Map(folders.driveFolderCache);
    const sessions = driveRequests('session').length;
    const pending = upload(row.hold());
    await vi.waitFor(() => expect(row.reached()).toBe(true), 10000);
    cancelRunning();
    await pending;
    previews.held = null;
    server.driveUploads.stalled.delete('search');
    expect(toasts).toEqual(['❌ Anulowano']);
    expect(sent().map((m) => m.fileData?.name)).toEqual(['before.txt']);
    expect(driveRequests('session').length).toBe(sessions);
    expect(listed()).toEqual([]);
    for (const [key, id] of known) expect(folders.driveFolderCache.get(key)).toBe(id);
  });

  test('a file behind the running upload waits with its own cancel, which drops it unsent', async () => {
    const sessions = driveRequests('session').length;
    server.driveUploads.stalled.add('transfer');
    const first = upload(file('first.txt', 'first'));
    const second = upload(file('second.txt', 'second'));
    const third = upload(file('third.txt', 'third'));
    await vi.waitFor(() => expect(server.driveUploads.held.length).toBe(1), 10000);
    expect(listed().map((u) => [u.name, u.running])).toEqual([
      ['first.txt', true],
      ['second.txt', false],
      ['third.txt', false],
    ]);
    state.cancelUpload(listed()[1].id);
    expect(listed().map((u) => u.name)).toEqual(['first.txt', 'third.txt']);
    server.driveUploads.stalled.clear();
    server.driveUploads.releaseStalled();
    await Promise.all([first, second, third]);
    expect(sent().map((m) => m.fileData?.name)).toEqual(['third.txt']);
    expect(driveRequests('session').length).toBe(sessions + 2);
    expect([...server.drive.files.values()].some((f) => f.name === 'second.txt')).toBe(false);
    expect(listed()).toEqual([]);
  });

  test('switching channels during an upload still sends to the channel it started in', async () => {
    const pending = upload(file('t.txt', 't'), dmRoom);
    store.getState().setActiveChannel('elsewhere');
    await pending;
    expect(sent()[0].channel).toBe(dmRoom);
  });
});

describe('lent drives', () => {
  beforeEach(() => {
    server.driveUploads.setCloudConfig('bob', {
      sharedWith: { alice: { enabled: true, quotaBytes: 10 * MIB, maxFileSizeBytes: MIB } },
      sharedGuilds: {},
    });
    store
      .getState()
      .setAllUsers(
        Object.fromEntries(
          [...(server.directory as unknown as { users: Map<string, ChatUser> }).users.values()].map(
            (u) => [u.username, structuredClone(u)],
          ),
        ),
      );
    store.getState().setTargetCloudDM('user_bob');
  });

  test("a file over the share's limit is refused before any request; equal passes", async () => {
    await settled();
    const before = [eventsOf('request-upload-url').length, server.drive.requests.length];
    await settled();
    const reported = eventsOf('personal-upload-done').length;
    await upload(file('big.bin', MIB + 1));
    expect([eventsOf('request-upload-url').length, server.drive.requests.length]).toEqual(before);
    expect(toasts[0]).toMatch(/^❌ Plik "big.bin" \(1.00 MB\) przekracza .* \(max. 1 MB\)\.$/);
    expect(state.uploadStore.getState().sizeWarning).toMatch(/^Plik "big.bin"/);
    await upload(file('fits.bin', MIB));
    const message = sent()[0];
    expect(message.fileData).toMatchObject({ name: 'fits.bin', cloudOwner: 'bob', size: MIB });
    const stored = server.drive.files.get(message.fileData!.hash)!;
    expect([stored.owner, stored.readableByLink]).toEqual(['bob', true]);
    await settled();
    expect(eventsOf('personal-upload-done').length).toBe(reported);
  });

  test('make-file-public answered, refused or unanswered: the file ends up public', async () => {
    up.uploadTimings.makePublicMs = 300;
    const cases: [string, () => void][] = [
      ['answered', () => {}],
      ['refused', () => (server.driveUploads.refuseMakePublic = 'Odmowa')],
      ['unanswered', () => server.stall('make-file-public')],
    ];
    for (const [what, arrange] of cases) {
      arrange();
      await upload(file(`${what}.txt`, what));
      const message = sent().at(-1)!;
      expect(message.fileData?.name, what).toBe(`${what}.txt`);
      expect(server.drive.files.get(message.fileData!.hash)!.readableByLink, what).toBe(true);
      server.unstall('make-file-public');
      server.driveUploads.refuseMakePublic = null;
    }
    up.uploadTimings.makePublicMs = 3000;
  });

  test('a connection dropped while make-file-public waits is no confirmation: the client grants at once', async () => {
    // Only the drop can settle the race within the test.
    up.uploadTimings.makePublicMs = 60000;
    server.stall('make-file-public');
    const { socket } = await signIn('alice');
    const asked = eventsOf('make-file-public').length;
    const done = up.uploadAttachment(file('cut.txt', 'cut'), {
      channel: dmRoom,
      replyTo: null,
      store,
      socket,
    });
    await vi.waitFor(() => expect(eventsOf('make-file-public')).toHaveLength(asked + 1), {
      timeout: 10000,
    });
    socket.io.engine.close();
    await done;
    const message = sent().at(-1)!;
    expect(message.fileData?.name).toBe('cut.txt');
    expect(server.drive.files.get(message.fileData!.hash)!.readableByLink).toBe(true);
    socket.close();
    up.uploadTimings.makePublicMs = 3000;
  });

  test('a refused or unanswered session request ends the upload with the cloud error', async () => {
    server.driveUploads.setCloudConfig('bob', {
      sharedWith: { alice: { enabled: false, quotaBytes: 10 * MIB } },
      sharedGuilds: {},
    });
    await upload(file('off.txt', 'x'));
    expect(toasts.at(-1)).toBe('❌ Błąd chmury: Udostępnianie chmury jest wyłączone.');
    up.uploadTimings.uploadUrlMs = 300;
    server.stall('request-upload-url');
    await upload(file('late.txt', 'x'));
    expect(toasts.at(-1)).toBe('❌ Błąd chmury: Błąd sieci.');
    expect(state.uploadStore.getState().uploading).toBe(false);
    expect(sent()).toEqual([]);
    up.uploadTimings.uploadUrlMs = 30000;
  });

  test('cancel while the server has not answered the session request ends the upload at once', async () => {
    server.stall('request-upload-url');
    const pending = upload(file('waiting.txt', 'x'));
    const asked = eventsOf('request-upload-url').length;
    await vi.waitFor(() => expect(eventsOf('request-upload-url').length).toBe(asked + 1));
    cancelRunning();
    await pending;
    expect(toasts).toEqual(['❌ Anulowano']);
    expect(sent()).toEqual([]);
    expect(listed()).toEqual([]);
  });

  test('a transfer refused by the drive shows the shared error with the status and body', async () => {
    server.driveUploads.failures.set('transfer', 503);
    await upload(file('x.txt', 'x'));
    expect(toasts.at(-1)).toMatch(
      /^❌ Błąd wysyłania do chmury współdzielonej: Błąd HTTP 503: \{"error"/,
    );
    expect(sent()).toEqual([]);
  });
});
