// The real program's page under Xvfb, as a script injected into it would try it: markup does not
// run script, the window stays on the program's own pages, and cached media opened as a document
// can neither be sniffed nor script the origin that serves it.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { listenOnLoopback, poll, startHost, xdgOpenStandIn } from './host_process.mjs';
import { sharedSetUp } from '../../ui/e2e/harness.mjs';

const exe = process.env.KOLVANE_EXE;
const APP = 'kolvane-app://localhost';
let host;
let opener;
let remote;
let remoteOrigin;
const remoteRequests = [];

async function setUp() {
  remote = createServer((req, res) => {
    remoteRequests.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><p>remote</p>');
  });
  remoteOrigin = await listenOnLoopback(remote);
  opener = xdgOpenStandIn();
  host = await startHost(exe, { env: opener.env });
  await host.connect();
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
  opener?.remove();
  remote?.close();
}

after(tearDown);

test('markup injected into the page runs no script', async () => {
  const policy = (
    await host.evaluate(
      `document.querySelector('meta[http-equiv="Content-Security-Policy"]').content`,
    )
  ).value;
  const scripts = policy
    .split(';')
    .map((d) => d.trim().split(' '))
    .find((d) => d[0] === 'script-src');
  assert.ok(!scripts.includes("'unsafe-inline'"), scripts.join(' '));
  assert.ok(scripts.includes("'self'"));

  const got = await host.evaluate(`(async () => {
    const refused = [];
    document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective));
    const holder = document.createElement('div');
    holder.innerHTML = '<img src="data:," onerror="window.__ran = 1">';
    document.body.appendChild(holder);
    const script = document.createElement('script');
    script.textContent = 'window.__ran = 7';
    document.body.appendChild(script);
    while (refused.length < 2) await new Promise((r) => setTimeout(r, 20));
    return { ran: window.__ran ?? null, refused: refused.sort() };
  })()`);
  assert.deepEqual(got.value, {
    ran: null,
    refused: ['script-src-attr', 'script-src-elem'],
  });
});

test('the window stays on the program’s own pages', async () => {
  await host.evaluate(`(window.__marker = 'still here', true)`);
  // A script, a form and the DevTools client each try to take the window elsewhere; `file:`
  // is no address for the opener either.
  await host.evaluate(`(location.href = ${JSON.stringify(`${remoteOrigin}/by-script`)}, true)`);
  await host.evaluate(`(location.href = 'file:///etc/passwd', true)`);
  await host.evaluate(`(() => {
    const form = document.createElement('form');
    form.action = ${JSON.stringify(`${remoteOrigin}/by-form`)};
    document.body.appendChild(form);
    form.submit();
    return true;
  })()`);
  const typed = await host.send('Page.navigate', { url: `${remoteOrigin}/typed` });
  assert.ok(typed.errorText, 'the navigation was refused');
  // A followed link (and a script's move, which the web view reports the same way) opens in the
  // system's browser instead, through the opener and its rules.
  await host.evaluate(`(() => {
    const link = document.createElement('a');
    link.href = ${JSON.stringify(`${remoteOrigin}/link`)};
    document.body.appendChild(link);
    link.click();
    return true;
  })()`);
  await poll(() => opener.opened().length >= 2);
  assert.deepEqual(opener.opened(), [`${remoteOrigin}/by-script`, `${remoteOrigin}/link`]);

  const page = await host.evaluate(`({ origin: location.origin, marker: window.__marker })`);
  assert.deepEqual(page.value, { origin: APP, marker: 'still here' });
  assert.deepEqual(remoteRequests, []);
});

test('media answers carry nosniff and a sandbox policy', async () => {
  const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');
  writeFileSync(join(cache, 'page1'), '<script>document.title = location.href</script>');
  writeFileSync(join(cache, 'page1.meta'), 'text/html');
  await host.send('Network.enable');
  const status = await host.evaluate(
    `fetch('http://media.localhost/media?fileId=page1&token=').then((r) => r.status)`,
  );
  assert.deepEqual(status, { value: 200 });
  const answer = await poll(() =>
    host.events.find(
      (e) =>
        e.method === 'Network.responseReceived' &&
        e.params.response.url.includes('/media?fileId=page1') &&
        e.params.response.status === 200,
    ),
  );
  const headers = Object.fromEntries(
    Object.entries(answer.params.response.headers).map(([k, v]) => [k.toLowerCase(), v]),
  );
  assert.equal(headers['x-content-type-options'], 'nosniff');
  assert.equal(headers['content-security-policy'], 'sandbox');
  // Nor can the page open it as a document in its window.
  await host.evaluate(`(location.href = 'http://media.localhost/media?fileId=page1&token=', true)`);
  const page = await host.evaluate(`location.origin`);
  assert.deepEqual(page, { value: APP });
});
