// "Open in a new window" in the real program: a link with a new-window target, window.open and a
// middle click reach the desktop's opener within its scope; the app's own pages and file: open
// nothing, and no second page ever appears in the program.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { poll, startHost, xdgOpenStandIn } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;

// Each case asks for a new window in one way; `opens` is what the opener must receive.
const cases = [
  { how: 'link', href: 'https://example.com/a?b=c#d', opens: 'https://example.com/a?b=c#d' },
  { how: 'open', href: 'http://127.0.0.1:9/x y', opens: 'http://127.0.0.1:9/x%20y' },
  { how: 'middle', href: 'https://example.org/middle', opens: 'https://example.org/middle' },
  { how: 'link', href: 'mailto:ala@example.com', opens: 'mailto:ala@example.com' },
  { how: 'link', href: '/index.html', opens: null },
  { how: 'open', href: 'index.html?x=1', opens: null },
  { how: 'link', href: 'file:///etc/passwd', opens: null },
  { how: 'open', href: 'file:///etc/hostname', opens: null },
  { how: 'open', href: 'kolvane://join/1', opens: null },
];

// Runs in the page: puts a link there and follows it as the case says.
function follow({ how, href }) {
  const ask = JSON.stringify(href);
  if (how === 'open') return `(window.open(${ask}), true)`;
  return `(() => {
    const a = document.createElement('a');
    a.href = ${ask};
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
    a.textContent = 'link';
    a.id = 'new-window-link';
    // Above everything, the title bar included, so the middle click lands on it.
    Object.assign(a.style, { position: 'fixed', left: '10px', top: '10px', zIndex: 2147483647 });
    document.getElementById('new-window-link')?.remove();
    document.body.append(a);
    ${how === 'link' ? 'a.click();' : ''}
    return true;
  })()`;
}

async function middleClick(host) {
  for (const type of ['mousePressed', 'mouseReleased']) {
    await host.send('Input.dispatchMouseEvent', {
      type,
      x: 15,
      y: 15,
      button: 'middle',
      buttons: type === 'mousePressed' ? 4 : 0,
      clickCount: 1,
    });
  }
}

test('new windows go to the desktop opener within its scope, never into the program', async () => {
  const opener = xdgOpenStandIn();
  const host = await startHost(exe, { env: opener.env });
  try {
    await host.connect();
    await host.startupWindowShown();
    const expected = [];
    for (const c of cases) {
      await host.send('Runtime.evaluate', { expression: follow(c), userGesture: true });
      if (c.how === 'middle') await middleClick(host);
      if (c.opens) expected.push(c.opens);
      // Wait for this case's outcome before the next, so a wrongly opened address is noticed.
      const outcome = await poll(() =>
        c.opens
          ? opener.opened().length === expected.length
          : host.stderr.split('new window not opened').length - 1 >=
            cases.slice(0, cases.indexOf(c) + 1).filter((k) => !k.opens).length,
      );
      assert.ok(outcome, `${c.how} ${c.href}: ${host.stderr}`);
    }
    assert.deepEqual(opener.opened().sort(), expected.sort());
    const list = await (await fetch(`http://127.0.0.1:${host.port}/json/list`)).json();
    assert.deepEqual(
      list.filter((t) => t.type === 'page').map((t) => t.url.split('/')[2]),
      ['localhost'],
    );
  } finally {
    await host.stop();
    opener.remove();
  }
});
