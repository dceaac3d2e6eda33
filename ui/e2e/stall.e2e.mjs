// A server that stalls while two people write in the channel both have open, then answers: the
// stand-in runs in a child process that the test stops (SIGSTOP) and lets run again (SIGCONT),
// once within the heartbeat and once long enough for both clients to give their connections up.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { SYSTEM_TEXT_CHANNEL_ID as GENERAL } from '../../tests/server/ids.js';
import { startStandInProcess } from '../../tests/server/standInProcess.js';
import { LOAD_MS, startE2E, until } from './harness.mjs';

let standIn;
let e2e;

afterEach(async () => {
  for (const page of e2e?.pages ?? []) assert.deepEqual(page.errors, []);
  await e2e?.close();
  await standIn?.close();
  e2e = undefined;
  standIn = undefined;
});

/** Alice and bob in the general channel of a stand-in started with `options`. */
async function twoClients(options) {
  standIn = await startStandInProcess(options);
  await standIn.seedMessages(GENERAL, [{ author: 'bob', text: 'before the stall' }]);
  e2e = await startE2E({ standIn });
  const pages = { alice: await e2e.client('alice'), bob: await e2e.client('bob') };
  for (const page of Object.values(pages)) {
    await page.locator('.message', { hasText: 'before the stall' }).waitFor({ timeout: LOAD_MS });
  }
  return pages;
}

async function write(page, text) {
  const composer = page.locator('.chat-input-area textarea');
  await composer.pressSequentially(text);
  await composer.press('Enter');
}

/** Stops the stand-in, then alice writes two messages and bob one; answers their texts. */
async function writeInStall(pages, tag) {
  standIn.stop();
  const sent = [
    [pages.alice, `${tag} a one`],
    [pages.alice, `${tag} a two`],
    [pages.bob, `${tag} b one`],
  ];
  for (const [page, text] of sent) await write(page, text);
  return sent.map(([, text]) => text);
}

/** The messages of the open channel top to bottom: id, text and marks. */
const shown = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.chat-messages .message')]
      .map((el) => ({
        top: el.getBoundingClientRect().top,
        id: el.dataset.id,
        text: el.querySelector('.message-content, .markdown-body')?.textContent ?? el.innerText,
        pending: el.classList.contains('pending'),
        failed: el.classList.contains('message-failed'),
      }))
      .sort((a, b) => a.top - b.top),
  );

const countOf = (page, selector) => page.locator(selector).count();

/**
 * Waits until both pages show the server's messages of the stall, each once, in the server's
 * order, none marked pending or not sent, and neither shows the open channel as unread.
 */
async function converged(pages, texts) {
  const server = (await standIn.channelMessages(GENERAL)).filter((m) =>
    texts.some((t) => m.text.toLowerCase().includes(t)),
  );
  assert.equal(server.length, texts.length, 'the server took every message');
  const expected = server.map((m) => m.id);
  for (const [name, page] of Object.entries(pages)) {
    let last;
    await until(
      async () => {
        const list = (await shown(page)).filter((m) =>
          texts.some((t) => m.text.toLowerCase().includes(t)),
        );
        last = list;
        return (
          JSON.stringify(list.map((m) => m.id)) === JSON.stringify(expected) &&
          list.every((m) => !m.pending && !m.failed)
        );
      },
      LOAD_MS,
      `${name} to show the server's messages once, in its order`,
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)} vs ${expected}`);
    });
    await until(
      async () =>
        (await countOf(page, `[data-channel-id="${GENERAL}"] .unread-badge`)) === 0 &&
        (await countOf(page, '.guild-badge-top-left')) === 0,
      LOAD_MS,
      `${name}'s open channel to count as read`,
    );
  }
}

test('a stall within the heartbeat: both clients end in the server order', async () => {
  // A heartbeat longer than the stall however slowly the machine types: with the default one a
  // loaded machine can reach the client's give-up (20-45 s after the last ping) mid-stall.
  const pages = await twoClients({ heartbeat: { pingInterval: 60000, pingTimeout: 60000 } });
  const texts = await writeInStall(pages, 'short');
  for (const page of Object.values(pages)) {
    await until(
      async () => (await countOf(page, '.message.pending')) > 0,
      LOAD_MS,
      'a pending copy',
    );
  }
  standIn.resume();
  await converged(pages, texts);
});

test('a stall the connections give up on: lost sends are reconciled, once, in order', async () => {
  // The clients learn the heartbeat from the server, so they give up within seconds of the stop.
  const pages = await twoClients({ heartbeat: { pingInterval: 4000, pingTimeout: 4000 } });
  const texts = await writeInStall(pages, 'long');
  // Both give the connection up: the loading view replaces the chat until they are back.
  for (const page of Object.values(pages)) {
    await page.locator('.modern-loading-screen').waitFor({ timeout: LOAD_MS });
  }
  standIn.resume();
  await converged(pages, texts);
  // Leaving the channel and coming back shows each message once still.
  for (const page of Object.values(pages)) {
    await page.locator('.server-icon.dm-icon').click();
    await page.locator('.server-icon.dm-icon.active').waitFor();
    await page.locator('.server-icon.shield-icon').click();
    await page.locator(`.channel-item-container.active[data-channel-id="${GENERAL}"]`).waitFor();
  }
  await converged(pages, texts);
});
