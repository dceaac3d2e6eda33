// End to end in headless Debian Chromium: the root's screens and layout against the stand-in chat
// server, with the host bridge stood in. The loading screen gives way to the layout, the window
// menu's presets lay the columns out, the channel column is dragged and keeps its width, a
// dropped connection brings the loading screen back, the reload button signs in again by
// session, tooltips stay inside the window, texts from outside are shown as text, and a right
// click opens the copy menu only over selected text.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { LOAD_MS, output, rootHostAnswers, startE2E, until } from './harness.mjs';

const e2e = await startE2E();
const { standIn } = e2e;
const shot = (page, name) => page.screenshot({ path: join(output, `app-${name}.png`) });
const box = (page, selector) =>
  page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, width: r.width, height: r.height };
  }, selector);
const socketsOf = (username) =>
  [...standIn.io.of('/').sockets.values()].filter((s) => s.data.username === username);

try {
  // Held on the loading screen until the server lets the connection in.
  standIn.refuseConnections();
  const page = await e2e.client('alice', { initScripts: [[rootHostAnswers, 'E2:E2:E2:E2:E2:E2']] });
  await page.locator('.app-root > #titlebar + .modern-loading-screen').waitFor();
  assert.equal(await page.locator('.modern-loading-text').textContent(), 'Łączenie z serwerem...');
  assert.ok((await page.locator('.modern-loading-joke-text').textContent()).length > 0);
  await shot(page, 'loading');
  standIn.acceptConnections();
  await page.locator('.app-root > #titlebar + .app-container').waitFor();

  // The window menu's presets, measured.
  const viewport = page.viewportSize();
  const presets = [
    // preset: left column width, chat shown, members shown, guild bar shown
    [0, 304, true, true, true],
    [1, 304, true, false, true],
    [2, 240, true, false, false],
    [3, viewport.width, false, false, false],
    [4, null, true, false, false],
  ];
  for (const [preset, left, chat, members, guildBar] of presets) {
    await page.evaluate((p) => window.__emitHostEvent('view_preset_changed', p), preset);
    await page.waitForFunction(
      (p) => localStorage.getItem('kolv_viewPreset') === String(p),
      preset,
    );
    const column = await box(page, '.app-left-column');
    assert.equal(column?.width ?? null, left, `preset ${preset}: left column`);
    assert.equal((await box(page, '.servers-sidebar'))?.width ?? null, guildBar ? 60 : null);
    const chatBox = await box(page, '.chat-area');
    assert.equal(chatBox !== null, chat, `preset ${preset}: chat`);
    assert.equal((await box(page, '.online-sidebar')) !== null, members, `preset ${preset}`);
    if (preset === 4) assert.equal(chatBox.width, viewport.width);
    if (preset === 0) {
      assert.equal(chatBox.left, 304);
      assert.equal(chatBox.right, viewport.width - 240);
    }
    await shot(page, `preset-${preset}`);
  }
  await page.evaluate(() => window.__emitHostEvent('view_preset_changed', 1));

  // Dragging the column: the width follows the pointer, clamped, and is stored at release.
  const drag = async (x) => {
    const r = await box(page, '.sidebar-resizer');
    await page.mouse.move(r.left, 300);
    await page.mouse.down();
    await page.mouse.move(x, 300, { steps: 5 });
    const during = await page.evaluate(() => localStorage.getItem('kolv_channelsWidth'));
    await page.mouse.up();
    return during;
  };
  assert.equal(await drag(100), null, 'nothing is stored before the release');
  assert.equal((await box(page, '.app-left-column')).width, 150 + 64);
  assert.equal(await page.evaluate(() => localStorage.getItem('kolv_channelsWidth')), '150');
  await drag(500);
  assert.equal((await box(page, '.app-left-column')).width, 400 + 64);
  assert.equal(await page.evaluate(() => document.body.style.cursor), '');

  // The reload button reloads the page, which signs in again by session and keeps the width.
  const before = new Set(socketsOf('alice').map((s) => s.id));
  await page.locator('.titlebar-nav .nav-btn').nth(1).click();
  await until(() => socketsOf('alice').some((s) => !before.has(s.id)), 15000, 'a new session');
  await page.locator('.app-container').waitFor();
  assert.equal((await box(page, '.app-left-column')).width, 400 + 64);
  const fresh = socketsOf('alice').find((s) => !before.has(s.id));
  const first = standIn.received.find((e) => e.socketId === fresh.id);
  assert.equal(first.event, 'session-login');

  // A dropped connection shows the loading screen, never the sign-in, until it is back.
  standIn.refuseConnections();
  standIn.dropConnections();
  await page.locator('.modern-loading-screen').waitFor();
  assert.equal(await page.locator('.sign-in-card').count(), 0);
  standIn.acceptConnections();
  await page.locator('.app-container').waitFor({ timeout: LOAD_MS });

  // Tooltips near the edges stay 12 px inside, their arrows still at the target.
  await page.evaluate(() => {
    const place = (id, style, pos) => {
      const el = document.createElement('div');
      el.id = id;
      el.textContent = id;
      el.dataset.tooltip = 'Podpowiedź przy samej krawędzi okna';
      if (pos) el.dataset.position = pos;
      Object.assign(el.style, {
        position: 'fixed',
        width: '6px',
        height: '6px',
        zIndex: 2147483647,
        ...style,
      });
      document.body.append(el);
    };
    place('tip-left', { left: '2px', top: '300px' });
    place('tip-right', { right: '2px', top: '300px' }, 'bottom');
    place('tip-top', { left: '600px', top: '2px' }, 'right');
  });
  const tooltip = async (target) => {
    await page.hover(target);
    await page.locator('.global-tooltip-portal').waitFor();
    return page.evaluate(() => {
      const el = document.querySelector('.global-tooltip-portal');
      const r = el.getBoundingClientRect();
      return {
        left: r.left,
        right: r.right,
        top: r.top,
        arrowLeft: el.style.getPropertyValue('--arrow-left'),
        arrowTop: el.style.getPropertyValue('--arrow-top'),
        cls: el.className,
      };
    });
  };
  const atLeft = await tooltip('#tip-left');
  assert.equal(Math.round(atLeft.left), 12);
  assert.ok(parseFloat(atLeft.arrowLeft) < 50, `left arrow ${atLeft.arrowLeft}`);
  await shot(page, 'tooltip-left-edge');
  const atRight = await tooltip('#tip-right');
  assert.equal(Math.round(atRight.right), viewport.width - 12);
  assert.ok(parseFloat(atRight.arrowLeft) > 50);
  assert.equal(atRight.cls, 'global-tooltip-portal bottom');
  const atTop = await tooltip('#tip-top');
  assert.ok(atTop.top >= 12, `top ${atTop.top}`);
  assert.ok(parseFloat(atTop.arrowTop) < 50);
  assert.equal(atTop.arrowLeft, '');

  // Texts from outside are drawn as text: a toast and a tooltip holding markup.
  const hostile = '<img src=x onerror="window.__owned=1"> 42%';
  await page.evaluate((text) => {
    window.dispatchEvent(new CustomEvent('show-toast', { detail: text }));
    document.getElementById('tip-left').dataset.tooltip = text;
  }, hostile);
  await page.hover('#tip-top');
  await page.hover('#tip-left');
  await page.waitForFunction(
    (t) => document.querySelector('.global-tooltip-portal')?.textContent === t,
    hostile,
  );
  assert.equal(await page.locator('.global-toast').textContent(), hostile);
  assert.equal(await page.locator('.global-toast img, .global-tooltip-portal img').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.equal(
    await page.evaluate(() => document.querySelector('.global-toast-real-progress').style.width),
    '42%',
  );
  await shot(page, 'hostile-texts');

  // A right click opens the copy menu only over selected text, inside the window.
  await page.evaluate(() => {
    const p = document.createElement('p');
    p.className = 'message-text';
    p.id = 'selectable';
    p.textContent = 'Zaznaczony tekst do skopiowania';
    Object.assign(p.style, { position: 'fixed', right: '4px', bottom: '4px', zIndex: 5 });
    document.body.append(p);
  });
  const target = await box(page, '#selectable');
  await page.mouse.click(target.right - 2, 300, { button: 'right' });
  assert.equal(await page.locator('.selection-context-menu').count(), 0);
  await page.evaluate(() =>
    getSelection().selectAllChildren(document.getElementById('selectable')),
  );
  await page.mouse.click(target.right - 2, target.top + 4, { button: 'right' });
  const menu = page.locator('.selection-context-menu');
  await menu.waitFor();
  const menuBox = await box(page, '.selection-context-menu');
  assert.ok(
    menuBox.right <= viewport.width,
    `the menu stays inside: ${JSON.stringify([menuBox, target, viewport])}`,
  );
  await shot(page, 'selection-menu');
  await menu.locator('.context-item').click();
  await page.waitForFunction(() =>
    document.querySelector('.global-toast')?.textContent?.startsWith('Skopiowano!'),
  );
  assert.equal(await menu.count(), 0);

  assert.deepEqual(page.errors, []);
} finally {
  await e2e.close();
}
