// The chat area in the real program under Xvfb, signed in as alice against the stand-in: what it
// shows and sends is cached, a restart asks the server only for what the cache lacks (edits and
// deletions made meanwhile included), the Polish spell checker corrects from the menu and while
// typing, the menu's Paste reads the clipboard through the shell (the web's own paste stays closed
// to the page and its frames), and a file's link goes to the desktop opener.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { scramble } from '../../ui/e2e/harness.mjs';
import { SYSTEM_TEXT_CHANNEL_ID as GENERAL } from '../server/ids.js';
import { startStandIn } from '../server/server.js';
import { sessionClient } from '../server/testClients.js';
import { LOAD_LIMIT_MS, startHost, until, xdgOpenStandIn } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const WAIT_MS = LOAD_LIMIT_MS;
let standIn;
let opener;
let host;
let bob;
let seeded;
const exceptions = [];

const value = async (expression) => (await host.evaluate(expression)).value;

/**
 * Starts the program (on the folders of an earlier run when given, with `args`) and, unless it
 * starts hidden, waits for its window to show.
 */
async function startProgram(root, { args = [], hidden = false } = {}) {
  host = await startHost(exe, {
    root,
    args,
    env: {
      ...opener.env,
      KOLVANE_CHAT_SERVER_URL: standIn.url,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
    },
  });
  await host.connect();
  host.ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.method === 'Runtime.exceptionThrown') exceptions.push(msg.params.exceptionDetails);
  });
  await host.send('Runtime.enable');
  if (!hidden) await host.startupWindowShown();
}

/** Closes the window, which ends the program cleanly, so the page's storage reaches the disk. */
async function closeProgram() {
  await host.closeEndsProgram();
  host.invoke('plugin:window|close').catch(() => {});
  assert.equal((await host.exited).code, 0);
  await host.stop({ keepFolders: true });
}

/** Signs the page in with a fresh stand-in session of alice and reloads it. */
async function signIn() {
  const deviceId = (await host.invoke('get_device_id')).value;
  const token = scramble(standIn.directory.issueSessionToken('alice'), deviceId);
  await host.evaluate(`(() => {
    localStorage.setItem('device_id', ${JSON.stringify(deviceId)});
    localStorage.setItem('app_session_token', ${JSON.stringify(token)});
    localStorage.setItem('app_username', 'alice');
    sessionStorage.setItem('kolv_auth_warning_shown_alice', 'true');
    location.reload();
  })()`);
  await waitForComposer();
}

const waitForComposer = () =>
  host.waitFor('document.querySelector(".chat-input-area textarea") !== null', WAIT_MS);

const shownText = () =>
  value('[...document.querySelectorAll(".chat-messages .message")].map((m) => m.innerText)');

/** Clicks the centre of the first element matching `selector` (text filter optional). */
async function click(selector, { text, button = 'left' } = {}) {
  const box = await host.waitFor(
    `(() => {
      const el = [...document.querySelectorAll(${JSON.stringify(selector)})]
        .find((e) => ${JSON.stringify(text ?? '')} === '' || e.textContent.includes(${JSON.stringify(text ?? '')}));
      if (!el) return null;
      el.scrollIntoView({ block: 'nearest' });
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`,
    WAIT_MS,
  );
  await host.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box.x, y: box.y });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await host.send('Input.dispatchMouseEvent', {
      type,
      x: box.x,
      y: box.y,
      button,
      buttons: type === 'mousePressed' ? (button === 'right' ? 2 : 1) : 0,
      clickCount: 1,
    });
  }
}

/** Puts text into the composer as the user's typing would, caret at the end. */
async function typeText(text) {
  await value('document.querySelector(".chat-input-area textarea").focus() || true');
  await host.send('Input.insertText', { text });
}

async function key(name, code, keyCode, modifiers = 0, commands = []) {
  await host.send('Input.dispatchKeyEvent', {
    type: 'keyDown',
    key: name,
    code,
    windowsVirtualKeyCode: keyCode,
    modifiers,
    commands,
    ...(name === 'Enter' ? { text: '\r' } : {}),
  });
  await host.send('Input.dispatchKeyEvent', {
    type: 'keyUp',
    key: name,
    code,
    windowsVirtualKeyCode: keyCode,
    modifiers,
  });
}

const composerValue = () => value('document.querySelector(".chat-input-area textarea").value');

async function clearComposer() {
  await value('document.querySelector(".chat-input-area textarea").select() || true');
  await key('Delete', 'Delete', 46);
  await until('the composer is empty', async () => (await composerValue()) === '');
}

const cached = async () => {
  const answer = await host.invoke('get_messages', {
    channel: GENERAL,
    accountOwner: 'alice',
    limit: 100,
  });
  return answer.value;
};

before(async () => {
  standIn = await startStandIn();
  opener = xdgOpenStandIn();
  seeded = standIn.seedMessages(GENERAL, [
    { author: 'bob', text: 'first seeded' },
    { author: 'bob', text: 'second seeded' },
    { author: 'bob', text: 'third seeded' },
    {
      author: 'bob',
      type: 'file',
      fileData: { name: 'doc.bin', size: 2048, hash: 'h', link: 'https://files.example/doc.bin' },
    },
  ]);
  bob = await sessionClient(standIn, 'bob');
});

after(async () => {
  bob?.socket.close();
  await host?.stop();
  await standIn?.close();
  opener?.remove();
});

test('what the program shows and sends is cached; a restart fetches only what the cache lacks', async () => {
  await startProgram();
  await signIn();
  await until('the seeded history', async () =>
    (await shownText()).join().includes('third seeded'),
  );

  await typeText('from the program');
  await key('Enter', 'Enter', 13);
  await bob.ack('chat-message', { roomId: GENERAL, id: 1, text: 'from bob live' });
  await until('both new messages in the cache', async () => {
    const texts = (await cached()).map((r) => r.text);
    return ['first seeded', 'from the program.', 'from bob live'].every((t) => texts.includes(t));
  });

  // The next start uses a session of its own, so nothing is replayed: only the sync can tell.
  const deviceId = await value('localStorage.getItem("device_id")');
  const fresh = scramble(standIn.directory.issueSessionToken('alice'), deviceId);
  await value(`localStorage.setItem('app_session_token', ${JSON.stringify(fresh)}) || true`);
  const root = host.root;
  await closeProgram();

  standIn.chat.editMessage(standIn.directory.messageById.get(seeded[1].id), 'edited while away');
  standIn.chat.deleteMessage(standIn.directory.messageById.get(seeded[2].id));
  const [added] = standIn.seedMessages(GENERAL, [{ author: 'bob', text: 'sent while away' }]);
  const before = standIn.received.length;

  await startProgram(root);
  await waitForComposer();
  // A new run is a new web view session: the early-development notice shows once more.
  await host.waitFor('document.querySelector(".warning-modal button") !== null', WAIT_MS);
  await value('document.querySelector(".warning-modal button").click() || true');
  await until('the new message', async () =>
    (await shownText()).join().includes('sent while away'),
  );
  const texts = (await shownText()).join('\n');
  assert.match(texts, /edited while away\s*$/m);
  assert.ok(!texts.includes('second seeded'), 'the old text of the edited message');
  assert.ok(!texts.includes('third seeded'), 'the message deleted meanwhile');
  const asked = standIn.received
    .slice(before)
    .filter((e) => e.username === 'alice' && e.event === 'fetch-messages-payload')
    .flatMap((e) => e.payload.ids);
  assert.deepEqual(new Set(asked), new Set([added.id, seeded[1].id]));
});

test('"samochud" becomes "samochód" from the menu and while typing', async () => {
  await clearComposer();
  await typeText('ten samochud');
  await click('.chat-input-area textarea', { button: 'right' });
  await click('.composer-context-menu .suggestion-item', { text: 'samochód' });
  await until('the suggestion', async () => (await composerValue()) === 'ten samochód');

  await clearComposer();
  await typeText('to samochud');
  await typeText(' ');
  await until('the correction', async () => (await composerValue()) === 'to samochód ');
  await key('Enter', 'Enter', 13);
  await until('sent', () =>
    standIn.received.some((e) => e.event === 'chat-message' && e.payload.text === 'to samochód.'),
  );
});

test("Paste reads the clipboard for the app through the shell; the web's own paste stays closed, in frames too", async () => {
  await clearComposer();
  await typeText('https://example.org/page');
  await value('document.querySelector(".chat-input-area textarea").select() || true');
  await key('c', 'KeyC', 67, 2, ['copy']);
  await clearComposer();
  await typeText('see docs');
  await value(
    'document.querySelector(".chat-input-area textarea").setSelectionRange(4, 8) || true',
  );
  await click('.chat-input-area textarea', { button: 'right' });
  await click('.composer-context-menu .format-menu-item', { text: 'Wklej' });
  await until(
    'the pasted link',
    async () => (await composerValue()) === 'see [docs](https://example.org/page)',
  );

  // The page's policy runs no inline script, so the frame's document is driven from here.
  const pasted = await value(`new Promise((resolve) => {
    const f = document.createElement('iframe');
    f.sandbox = 'allow-same-origin';
    f.srcdoc = '<textarea></textarea>';
    f.onload = () => {
      const paste = (doc, t) => {
        t.focus();
        return [doc.execCommand('paste'), t.value];
      };
      const inFrame = paste(f.contentDocument, f.contentDocument.querySelector('textarea'));
      f.remove();
      const own = document.createElement('textarea');
      document.body.append(own);
      const inPage = paste(document, own);
      own.remove();
      resolve(JSON.stringify([inFrame, inPage]));
    };
    document.body.append(f);
  })`);
  assert.equal(
    pasted,
    JSON.stringify([
      [false, ''],
      [false, ''],
    ]),
  );
  await clearComposer();
});

test("a file's link goes to the desktop opener", async () => {
  await click('.file-box a.download-btn');
  await until('the opener', () => opener.opened().includes('https://files.example/doc.bin'));
  assert.deepEqual(exceptions, [], 'no uncaught error in the program’s page');
});

test('a message the server never took stays "Nie wysłano" with its text across a restart, sent once', async () => {
  const text = 'tekst bez serwera';
  const notSent = () =>
    value(`[...document.querySelectorAll('.chat-messages .message.message-failed')]
      .map((m) => m.innerText).join('\\n')`);
  const sends = () =>
    standIn.received.filter((e) => e.event === 'chat-message' && e.payload.text?.includes(text));
  await clearComposer();
  // The connection fails with the send on its way: the server never holds it.
  standIn.cutOnRequest('chat-message', 'alice');
  const before = standIn.received.length;
  await typeText(text);
  await key('Enter', 'Enter', 13);
  await until('marked not sent', async () => (await notSent()).includes(text));
  // Back on a new connection, the history shows the server lacks it: the mark stays.
  await until('the channel loaded again', () =>
    standIn.received
      .slice(before)
      .some((e) => e.username === 'alice' && e.event === 'fetch-messages-meta'),
  );
  const root = host.root;
  await closeProgram();
  const away = 'written meanwhile';
  standIn.seedMessages(GENERAL, [{ author: 'bob', text: away }]);

  await startProgram(root);
  await waitForComposer();
  await host.waitFor('document.querySelector(".warning-modal button") !== null', WAIT_MS);
  await value('document.querySelector(".warning-modal button").click() || true');
  // The history of the new run is in, and the copy is still below it, marked, with its text.
  await until('the history of the new run', async () => (await shownText()).join().includes(away));
  await until('the copy, still marked', async () => {
    const failed = await notSent();
    return failed.includes(text) && failed.includes('Nie wysłano');
  });
  const below = await value(`(() => {
    const top = (t) => [...document.querySelectorAll('.chat-messages .message')]
      .find((m) => m.innerText.includes(t)).getBoundingClientRect().top;
    return top(${JSON.stringify(text)}) > top(${JSON.stringify(away)});
  })()`);
  assert.ok(below, 'the copy stays below the history');
  assert.equal(sends().length, 1, 'nothing sends it again');
});

test('the empty composer fits one line once a window that started hidden shows', async () => {
  // Started by autostart with "start minimised" on, the page is laid out in the hidden window's
  // tiny view, where the placeholder wraps over many lines.
  await value(`localStorage.setItem('kolv_start_minimized_alice', 'true') || true`);
  const root = host.root;
  await closeProgram();
  await startProgram(root, { args: ['--autostart'], hidden: true });
  await waitForComposer();
  assert.equal(await value(`window.__KOLVANE__.invoke('plugin:window|is_visible')`), false);
  await host.invoke('plugin:window|show');
  await until('the composer one line high', () =>
    value(`(() => {
      const area = document.querySelector('.chat-input-area textarea');
      const shown = area.style.height;
      area.style.height = 'auto';
      const fitting = area.scrollHeight;
      area.style.height = shown;
      return area.value === '' && area.clientWidth > 200 && parseFloat(shown) === fitting;
    })()`),
  );
});
