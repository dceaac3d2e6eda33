// The real program under Xvfb signs in against the stand-in: its sign-in button hands the
// provider's page to the system opener (a stand-in opener records it), the account is chosen, and
// the deep link comes back through a second start of the program, which passes it to the running
// one. The tokens end up scrambled, and a reload is still signed in by session.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startStandIn } from '../server/server.js';
import { secondStart, startHost, until } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const WAIT_MS = 30000;
let standIn;
let host;
let openerDir;

/** An opener that records what the program asks it to open instead of starting a browser. */
function recordingOpener(dir) {
  const script = join(dir, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(dir, 'opened.txt')}"\n`);
  chmodSync(script, 0o755);
  return {
    dir,
    script,
    opened: () => {
      const file = join(dir, 'opened.txt');
      return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
    },
  };
}

before(async () => {
  standIn = await startStandIn();
});

after(async () => {
  await host?.stop();
  await standIn?.close();
  if (openerDir) rmSync(openerDir, { recursive: true, force: true });
});

test('sign-in through the opener and a deep link handed over by a second start', async () => {
  openerDir = mkdtempSync(join(tmpdir(), 'kolvane-opener-'));
  const opener = recordingOpener(openerDir);
  const env = {
    PATH: `${opener.dir}:${process.env.PATH}`,
    BROWSER: opener.script,
    KOLVANE_CHAT_SERVER_URL: standIn.url,
    KOLVANE_GOOGLE_AUTHORIZE_URL: `${standIn.url}/o/oauth2/v2/auth`,
    KOLVANE_GOOGLE_ACCOUNTS_URL: standIn.url,
    KOLVANE_SIGN_IN_REDIRECT_URL: `${standIn.url}/login`,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
  };
  host = await startHost(exe, { env });
  await host.connect();
  await host.waitFor('document.querySelector(".sign-in-card .sign-in-button") !== null');
  await host.evaluate('document.querySelector(".sign-in-button").click()');
  const state = await host.waitFor('localStorage.getItem("oauth_state")');
  assert.match(state, /^[0-9a-f]{32}$/);
  const authorizeUrl = await until('the opener got the page', () => opener.opened()[0]);
  assert.ok(authorizeUrl.startsWith(`${standIn.url}/o/oauth2/v2/auth?`));

  // The browser's part: choose an account; the redirect page carries the deep link.
  const query = new URL(authorizeUrl).searchParams;
  const form = new URLSearchParams({
    ...Object.fromEntries(query),
    account: standIn.directory.accountByUsername('bob').sub,
  });
  const approved = await fetch(`${standIn.url}/o/oauth2/v2/auth/approve`, {
    method: 'POST',
    body: form,
    redirect: 'manual',
  });
  const link = `kolvane://auth${new URL(approved.headers.get('location')).search}`;

  const { code } = await secondStart(exe, host, [link], env);
  assert.equal(code, 0, 'the second start hands over and ends');

  await host.waitFor('localStorage.getItem("app_username") === "bob"', WAIT_MS);
  const stored = await host.evaluate('({ ...localStorage })');
  for (const name of ['app_session_token', 'google_access_token']) {
    assert.match(stored.value[name], /^[0-9a-f]+$/, `${name} is stored scrambled`);
  }
  assert.equal(stored.value.oauth_state, undefined);

  const before = new Set(standIn.received.map((e) => e.socketId));
  await host.evaluate('location.reload()');
  const again = await until('signed in by session after the reload', () =>
    [...standIn.io.of('/').sockets.values()].find(
      (s) => !before.has(s.id) && s.data.username === 'bob',
    ),
  );
  const events = standIn.received.filter((e) => e.socketId === again.id).map((e) => e.event);
  assert.equal(events[0], 'session-login');

  // The interface runs under its policy without a single refusal.
  await host.waitFor('document.querySelector(".sign-in-card") === null');
  const refusals = (await host.logTexts()).filter((t) => /Content Security Policy/i.test(t));
  assert.deepEqual(refusals, []);
});
