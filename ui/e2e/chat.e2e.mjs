// Two users chat in headless Debian Chromium through the built interface and the stand-in:
// sending (one copy whatever arrives first), replies across channels, edits, deletions, the
// unread separator and read markers, the replay after a cut connection, drafts, long texts,
// the list's scroll rules, and hostile names, texts and links shown as plain text.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { join } from 'node:path';
import { SYSTEM_TEXT_CHANNEL_ID } from '../../tests/server/ids.js';
import {
  closeInCorner,
  crampedParts,
  LOAD_MS,
  output,
  reloadPages,
  sharedSetUp,
  startE2E,
  until,
} from './harness.mjs';

let e2e;
let alice;
let bob;
let karolina;
let dmRoom;
let secret;
let longRoom;

const messageWith = (page, text) => page.locator('.message', { hasText: text });
const composer = (page) => page.locator('.chat-input-area textarea');
const received = (username, event) =>
  e2e.standIn.received.filter((e) => e.username === username && e.event === event);

async function send(page, text) {
  await composer(page).pressSequentially(text);
  await composer(page).press('Enter');
}

/** Opens the direct conversation with the author of a message through its avatar. */
async function openDmWith(page, text) {
  await messageWith(page, text).first().locator('.avatar-placeholder-chat').click();
  await page.locator('.dm-header-profile-btn').waitFor();
}

/** Back through the title bar until the general channel shows again. */
async function backToGeneral(page) {
  await until(async () => {
    if ((await page.locator('.chat-header').innerText()).includes('Ogólny')) return true;
    await page.locator('.titlebar-nav .nav-btn').first().click();
    return false;
  });
}

const distance = (page) => page.locator('.chat-messages').evaluate((el) => Math.abs(el.scrollTop));

async function setUp() {
  e2e = await startE2E();
  const { standIn } = e2e;
  dmRoom = [...standIn.directory.dmRooms.values()].find(
    (r) => r.participants.includes('alice') && r.participants.includes('bob'),
  ).id;
  [secret] = standIn.seedMessages(dmRoom, [{ author: 'bob', text: 'secret plan' }]);
  longRoom = standIn.directory.createDmRoom(['alice', 'karolina']).id;
  standIn.seedMessages(
    longRoom,
    Array.from({ length: 300 }, (_, i) => ({ author: 'karolina', text: `line ${i}` })),
  );
  standIn.seedMessages(SYSTEM_TEXT_CHANNEL_ID, [
    { author: 'bob', text: 'about that', replyTo: secret.id },
    { author: 'karolina', text: 'hi from karolina' },
    {
      author: 'bob',
      type: 'file',
      fileData: { name: 'x.bin', size: 10, hash: 'h1', link: 'javascript:alert(1)' },
    },
    {
      author: 'bob',
      type: 'file',
      fileData: { name: 'y.bin', size: 10, hash: 'h2', link: 'data:text/html,x' },
    },
  ]);
  [alice, bob, karolina] = await Promise.all(['alice', 'bob', 'karolina'].map(e2e.client));
  for (const page of [alice, bob, karolina]) {
    page.on('dialog', (d) => {
      page.errors.push(`dialog: ${d.message()}`);
      void d.dismiss();
    });
    await composer(page).waitFor({ timeout: LOAD_MS });
  }
}

sharedSetUp(setUp, {
  undo: () => e2e?.close(),
  recover: async () => {
    await reloadPages([alice, bob, karolina], '.chat-input-area textarea');
    for (const page of [alice, bob, karolina]) await backToGeneral(page);
  },
});

after(async () => {
  for (const page of e2e?.pages ?? []) assert.deepEqual(page.errors, []);
  await e2e?.close();
});

test('one copy of a sent message, whichever of acknowledgement and broadcast comes first', async () => {
  for (const first of [false, true]) {
    e2e.standIn.messages.broadcastBeforeAck = first;
    const text = `order ${first ? 'broadcast' : 'ack'} first`;
    await send(alice, text);
    await messageWith(bob, text).waitFor();
    await until(async () => (await alice.locator('.message.pending').count()) === 0);
    assert.equal(await messageWith(alice, text).count(), 1);
    assert.equal(await messageWith(bob, text).count(), 1);
  }
  e2e.standIn.messages.broadcastBeforeAck = false;
});

test("bob's code block, link and mention are drawn in alice's chat area; the link asks first", async () => {
  const text = '@alice see https://example.org/docs and\n```js\nconst x = 1;\n```\nok!';
  await composer(bob).fill(text);
  await composer(bob).press('Enter');
  const shown = messageWith(alice, 'const x = 1;');
  await shown.locator('.code-block-wrapper', { hasText: 'const x = 1;' }).waitFor();
  assert.equal(await shown.locator('.mention').count(), 1);
  assert.ok(!(await shown.innerText()).includes('```'), 'the fence is drawn, not shown');
  await shown.locator('a', { hasText: 'https://example.org/docs' }).click();
  await alice.locator('.warning-modal').waitFor();
  assert.deepEqual(await alice.evaluate(() => window.__openedUrls), []);
  await alice.getByText('Kontynuuj').click();
  await until(async () => (await alice.evaluate(() => window.__openedUrls)).length === 1);
  assert.deepEqual(await alice.evaluate(() => window.__openedUrls), ['https://example.org/docs']);
});

test('a reply whose target lies in another channel shows it without listing it', async () => {
  const reply = messageWith(alice, 'about that');
  await reply.locator('.reply-snippet-hover', { hasText: 'secret plan' }).waitFor();
  assert.equal(await alice.locator(`.message[data-id="${secret.id}"]`).count(), 0);
  const asked = received('alice', 'fetch-messages-payload').filter((e) =>
    e.payload.ids.includes(secret.id),
  );
  assert.equal(asked.length, 1, 'the target is asked for once');
});

/** How far the box of an element's text lies from the centre of the element. */
const offCentre = (locator) =>
  locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const text = range.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const middle = (a, b) => (a + b) / 2;
    return Math.max(
      Math.abs(middle(text.left, text.right) - middle(box.left, box.right)),
      Math.abs(middle(text.top, text.bottom) - middle(box.top, box.bottom)),
    );
  });

test('the reply line and its connector stand above the avatar; letter avatars are centred', async () => {
  const reply = messageWith(alice, 'about that');
  await reply.locator('.reply-snippet-hover', { hasText: 'secret plan' }).waitFor();
  const boxes = await reply.evaluate((m) => {
    const box = (selector) => m.querySelector(selector).getBoundingClientRect().toJSON();
    return {
      line: box('.reply-snippet-hover'),
      connector: box('.reply-connector'),
      avatar: box('.avatar-placeholder-chat'),
    };
  });
  assert.ok(boxes.line.bottom <= boxes.avatar.top, JSON.stringify(boxes));
  assert.ok(boxes.connector.bottom <= boxes.avatar.top, JSON.stringify(boxes));
  assert.ok((await offCentre(reply.locator('.reply-avatar'))) <= 1.5, 'the reply line letter');

  await composer(alice).fill('@');
  const mention = alice.locator('.mention-autocomplete .mention-avatar').first();
  await mention.waitFor();
  assert.ok((await offCentre(mention)) <= 1.5, 'the mention list letter');
  await composer(alice).fill('');

  await openDmWith(alice, 'about that');
  const letter = alice.locator('.dm-header-profile-btn > span').first();
  assert.ok((await offCentre(letter)) <= 1.5, 'the direct-message header letter');
  await backToGeneral(alice);
});

test('edit, delete and hide reach the other user as they should', async () => {
  await send(alice, 'to be edited');
  const mine = messageWith(alice, 'To be edited.');
  await mine.hover();
  await mine.locator('.edit-action').click();
  await alice.locator('.edit-message-input').fill('edited once');
  await alice.locator('.edit-message-input').press('Enter');
  const theirs = messageWith(bob, 'edited once');
  await theirs.locator('.message-time', { hasText: '(edytowano)' }).waitFor();

  const edited = messageWith(alice, 'edited once');
  const id = await edited.getAttribute('data-id');
  await edited.hover();
  await alice.keyboard.down('Shift');
  await edited.locator('.delete-action').click();
  await alice.keyboard.up('Shift');
  await bob
    .locator(`.message.deleted-message[data-id="${id}"]`, { hasText: '[Usunięto]' })
    .waitFor();
  const own = alice.locator(`.message.deleted-message[data-id="${id}"]`);
  assert.match(await own.innerText(), /edited once/, 'the author still sees the text');
  await own.hover();
  await own.locator('.delete-action').click();
  await until(async () => (await alice.locator(`.message[data-id="${id}"]`).count()) === 0);
  assert.equal(await bob.locator(`.message[data-id="${id}"]`).count(), 1);
});

test('a right click on a mention opens the user menu alone; in the editor the composer menu', async () => {
  const noMessageMenu = async () =>
    assert.equal(await alice.locator('.message-context-menu').count(), 0);
  await messageWith(alice, 'const x = 1;').locator('.mention').click({ button: 'right' });
  await alice.locator('.user-context-menu').waitFor();
  await noMessageMenu();
  await alice.locator('.chat-header').click();
  await alice.locator('.user-context-menu').waitFor({ state: 'detached' });

  await send(alice, 'right click while editing');
  const mine = messageWith(alice, 'Right click while editing.');
  await mine.hover();
  await mine.locator('.edit-action').click();
  await alice.locator('.edit-message-input').click({ button: 'right' });
  await alice.locator('.composer-context-menu').waitFor();
  await noMessageMenu();
  await alice.locator('.edit-message-input').press('Escape');
  await alice.locator('.chat-header').click();
  await alice.locator('.composer-context-menu').waitFor({ state: 'detached' });
});

test('Escape closes each right-click menu, as it closes dialogs', async () => {
  await backToGeneral(alice);
  const menus = [
    ['message', messageWith(alice, 'hi from karolina'), '.message-context-menu'],
    [
      'member',
      alice.locator('.online-sidebar .user-item[data-username="bob"]'),
      '.user-context-menu',
    ],
    ['guild', alice.locator('.shield-icon'), '.guild-context-menu [data-action="info"]'],
    ['composer', composer(alice), '.composer-context-menu'],
    ['upload', alice.locator('.input-icon-plus'), '.upload-context-menu'],
  ];
  for (const [what, target, menu] of menus) {
    await target.click({ button: 'right' });
    await alice.locator(menu).waitFor();
    await alice.keyboard.press('Escape');
    await alice.locator(menu).waitFor({ state: 'detached', timeout: 5000 });
    assert.equal(
      await alice.locator('.message-context-menu, .guild-context-menu').count(),
      0,
      what,
    );
  }
});

test('the separator stands above the first unread message and the channel is marked read', async () => {
  await openDmWith(alice, 'about that');
  await messageWith(alice, 'secret plan').waitFor();
  await backToGeneral(alice);
  await openDmWith(bob, 'order ack first');
  await send(bob, 'dm one');
  await send(bob, 'dm two');
  await messageWith(bob, 'Dm two.').waitFor();
  await openDmWith(alice, 'about that');
  await messageWith(alice, 'Dm two.').waitFor();
  const firstUnread = await messageWith(alice, 'Dm one.').getAttribute('data-id');
  const following = alice.locator(`.message[data-id="${firstUnread}"] + .unread-separator`);
  await following.waitFor();
  assert.equal(await alice.locator('.unread-separator').count(), 1);
  const newest = await messageWith(alice, 'Dm two.').getAttribute('data-id');
  await until(() =>
    received('alice', 'mark-channel-read').some(
      (e) => e.payload.channelId === dmRoom && e.payload.messageId === newest,
    ),
  );
  await backToGeneral(alice);
  await backToGeneral(bob);
});

test('messages sent while a connection is cut arrive once when it is back', async () => {
  e2e.standIn.messages.dropUser('alice');
  const aliceOnline = () =>
    [...e2e.standIn.io.of('/').sockets.values()].some((s) => s.data.username === 'alice');
  await until(() => !aliceOnline());
  await send(bob, 'while you were away');
  await messageWith(bob, 'While you were away.').waitFor();
  await until(aliceOnline, 20000, 'alice back');
  await messageWith(alice, 'While you were away.').waitFor();
  assert.equal(await messageWith(alice, 'While you were away.').count(), 1);
  const sessionsOfAlice = e2e.standIn.received.filter(
    (e) =>
      e.event === 'session-login' &&
      e2e.standIn.directory.sessions.get(e.payload.token) === 'alice',
  );
  assert.ok(sessionsOfAlice.length >= 2, 'signed in again by session');
});

test('drafts stay with their channel across a switch and a reload', async () => {
  await composer(alice).fill('draft for general');
  await openDmWith(alice, 'about that');
  assert.equal(await composer(alice).inputValue(), '');
  await composer(alice).fill('draft for bob');
  await backToGeneral(alice);
  assert.equal(await composer(alice).inputValue(), 'draft for general');
  await alice.reload();
  await composer(alice).waitFor();
  assert.equal(await composer(alice).inputValue(), 'draft for general');
  await composer(alice).fill('');
});

test('typing goes on in the composer after an emoji or a timestamp; the picker sits apart', async () => {
  const [timestamp, emoji] = [0, 1].map((i) =>
    alice.locator('.input-extra-icons .input-icon').nth(i),
  );
  const sent = (pattern) =>
    until(() => received('alice', 'chat-message').some((e) => pattern.test(e.payload.text)));
  await emoji.click();
  await alice.locator('.emoji-panel > *').first().click();
  await alice.keyboard.type(' and more');
  await alice.keyboard.press('Enter');
  await sent(/^😀 and more/i);

  await timestamp.click();
  assert.ok(await closeInCorner(alice, '.ts-modal'));
  await alice.keyboard.press('Escape');
  await alice.locator('.ts-modal').waitFor({ state: 'detached' });
  await timestamp.click();
  await alice.locator('.ts-insert-btn').click();
  await alice.keyboard.type(' meet');
  await alice.keyboard.press('Enter');
  await sent(/^<t:\d+:f> meet/i);
});

test('the delete dialog shows the author as the list does, with room around its parts', async () => {
  const deletions = received('alice', 'delete-message').length;
  await send(alice, 'to be deleted');
  const mine = messageWith(alice, 'To be deleted.');
  await mine.hover();
  await mine.locator('.delete-action').click();
  const dialog = alice.locator('.delete-message-modal');
  assert.equal(await dialog.locator('.delete-preview-author').textContent(), 'Alice Nowak');
  assert.equal(await dialog.locator('.delete-preview-avatar').textContent(), 'A');
  assert.deepEqual(await crampedParts(alice, '.delete-message-modal'), []);
  await alice.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal(received('alice', 'delete-message').length, deletions);
});

test('a text over 5000 characters goes to an upload; 5000 are sent as a message', async () => {
  const exactly = `${'a'.repeat(4999)}.`;
  await composer(alice).fill(exactly);
  await composer(alice).press('Enter');
  await until(() => received('alice', 'chat-message').some((e) => e.payload.text === exactly));
  // Without a drive the upload fails and says so; with one, a markdown file is sent.
  let uploadFailed = false;
  alice.on('console', (m) => {
    if (m.text().includes('Auto markdown upload error:')) uploadFailed = true;
  });
  await composer(alice).fill('b'.repeat(5001));
  await composer(alice).press('Enter');
  await until(
    () =>
      uploadFailed ||
      received('alice', 'chat-message').some((e) =>
        /^message_\d+\.md$/.test(e.payload.fileData?.name),
      ),
  );
  assert.equal(await composer(alice).inputValue(), '');
  assert.ok(!received('alice', 'chat-message').some((e) => e.payload.text.length > 5000));
});

test('hostile names, texts and links are shown as text and open nothing', async () => {
  await send(bob, '<img src=x onerror=alert(1)>');
  const shown = messageWith(alice, '<img src=x onerror=alert(1)>');
  await shown.waitFor();
  assert.equal(await shown.locator('.message-text img').count(), 0);
  assert.equal(await alice.locator('.chat-area h1').count(), 0);
  assert.ok(
    (await alice.locator('.message-author').allInnerTexts()).includes('Bobby <h1>Tables</h1>'),
  );
  const hrefs = await alice.locator('.chat-area a').evaluateAll((as) => as.map((a) => a.href));
  assert.ok(!hrefs.some((h) => /^(javascript|data):/i.test(h)), hrefs.join());
  assert.ok((await alice.locator('.file-box').allInnerTexts()).some((t) => t.includes('x.bin')));
});

test('the list opens at the newest, keeps its place while paging and follows new messages', async () => {
  await openDmWith(alice, 'hi from karolina');
  await messageWith(alice, 'line 299').waitFor();
  assert.equal(await distance(alice), 0);
  assert.equal(await alice.locator('.scroll-to-bottom-btn').count(), 0);

  // Paging: frame by frame, the message that was in the middle stays where it was on screen.
  await alice.locator('.chat-messages').evaluate((list) => {
    window.__anchorDeltas = [];
    let last = null;
    const frame = () => {
      const view = list.getBoundingClientRect();
      const mid = view.top + view.height / 2;
      const tops = new Map();
      let best = null;
      for (const m of list.querySelectorAll('.message')) {
        const box = m.getBoundingClientRect();
        tops.set(m.dataset.id, box.top);
        const gap = Math.abs(box.top + box.height / 2 - mid);
        if (!best || gap < best.gap) best = { id: m.dataset.id, gap };
      }
      if (last && tops.size !== last.tops.size && tops.has(last.best.id)) {
        window.__anchorDeltas.push(tops.get(last.best.id) - last.tops.get(last.best.id));
      }
      last = { tops, best };
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const drawn = () => alice.locator('.chat-messages .message').count();
  for (let step = 0; step < 2; step += 1) {
    const before = await drawn();
    await alice.locator('.chat-messages').evaluate((el) => (el.scrollTop = -el.scrollHeight));
    await until(async () => (await drawn()) > before);
  }
  await until(async () => (await alice.evaluate(() => window.__anchorDeltas.length)) >= 2);
  const deltas = await alice.evaluate(() => window.__anchorDeltas);
  assert.ok(
    deltas.every((d) => Math.abs(d) <= 0.5),
    `moved: ${deltas.join(', ')}`,
  );

  // Near the newest message (200 px) a new one is followed; 400 px away it is not.
  await openDmWith(karolina, 'order ack first');
  const scrollTo = (px) =>
    alice.locator('.chat-messages').evaluate((el, y) => (el.scrollTop = -y), px);
  await scrollTo(200);
  await send(karolina, 'follow me');
  await messageWith(alice, 'Follow me.').waitFor();
  await until(async () => (await distance(alice)) === 0, 5000, 'followed');
  await scrollTo(400);
  await alice.locator('.scroll-to-bottom-btn').waitFor();
  await send(karolina, 'stay put');
  await messageWith(alice, 'Stay put.').waitFor();
  assert.ok((await distance(alice)) >= 399, 'the view stayed where the reader is');
  await alice.locator('.scroll-to-bottom-btn').click();
  assert.equal(await alice.locator('.scroll-to-bottom-btn').count(), 0, 'hidden at once');
  await until(async () => (await distance(alice)) <= 1, 5000, 'back at the newest');
  await alice.screenshot({ path: join(output, 'chat-area.png') });
});
