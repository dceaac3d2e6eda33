// End-to-end check of the built interface in headless Debian Chromium: the product build in
// ui/dist loads with its style sheet, and an icon gallery built for this check draws every
// icon and follows the narrow-window rule. A screenshot goes to test-output/ for review.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openChromium } from '../scripts/chromium.mjs';
import { serveFolder } from './serveFolder.mjs';

const ui = resolve(import.meta.dirname, '..');
const output = resolve(ui, '../test-output');
const dist = join(ui, 'dist');
const galleryDist = join(output, 'ui-gallery');
const vite = join(ui, 'node_modules/.bin/vite');

function loopbackSettings(url) {
  const all = JSON.parse(readFileSync(resolve(ui, '../manifest/settings.json'), 'utf8'));
  const out = {};
  for (const [key, value] of Object.entries(all)) {
    if (!/(Url|Host|Domain|Endpoint|Servers)$/.test(key)) continue;
    out[key] = Array.isArray(value) ? [] : /(Url|Endpoint)$/.test(key) ? url : '127.0.0.1';
  }
  return out;
}

if (!existsSync(join(dist, 'index.html'))) {
  execFileSync('npm', ['run', '--silent', 'build'], { cwd: ui, stdio: 'inherit' });
}
execFileSync(vite, ['build', '--mode', 'gallery', '--logLevel', 'warn'], {
  cwd: ui,
  stdio: 'inherit',
});
mkdirSync(output, { recursive: true });

const app = await serveFolder(dist);
const gallery = await serveFolder(galleryDist);
const browser = await openChromium();
try {
  // Only loopback is ever reached: every address setting points at the local file server, and
  // any other request is refused before it leaves the browser.
  await browser.context.route(
    (url) => url.hostname !== '127.0.0.1',
    (route) => route.abort(),
  );
  await browser.context.addInitScript((overrides) => {
    window.__KOLVANE_SETTINGS__ = overrides;
  }, loopbackSettings(app.url));
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));

  // The product build: index page, hashed script and style sheet, emblem and favicon.
  await page.goto(`${app.url}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('#root')?.childElementCount > 0);
  const product = await page.evaluate(async () => {
    const css = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) =>
      l.getAttribute('href'),
    );
    const js = [...document.querySelectorAll('script[type=module]')].map((s) =>
      s.getAttribute('src'),
    );
    const logo = new Image();
    logo.src = '/kolvane-logo.png';
    await logo.decode();
    return {
      lang: document.documentElement.lang,
      css,
      js,
      background: getComputedStyle(document.body).backgroundColor,
      font: getComputedStyle(document.body).fontFamily,
      accent: getComputedStyle(document.documentElement).getPropertyValue('--accent-color').trim(),
      rootDrawn: document.querySelector('#root')?.childElementCount > 0,
      favicon: (await fetch('/favicon.svg')).status,
      logo: [logo.naturalWidth, logo.naturalHeight],
    };
  });
  assert.equal(product.lang, 'en');
  assert.match(product.css[0] ?? '', /^\/assets\/index-[\w-]+\.css$/);
  assert.match(product.js[0] ?? '', /^\/assets\/index-[\w-]+\.js$/);
  assert.equal(product.background, 'rgb(49, 51, 56)');
  assert.match(product.font, /Segoe UI/);
  assert.equal(product.accent, '#23a559');
  assert.ok(product.rootDrawn, 'the script drew the interface into #root');
  assert.equal(product.favicon, 200);
  assert.deepEqual(product.logo, [512, 512]);

  // The gallery: every icon drawn, badges with their own masks, the narrow-window rule.
  const readGallery = () =>
    page.evaluate(() => {
      const cells = [...document.querySelectorAll('.icon-cell')];
      const members = document.querySelector('.online-sidebar');
      const chat = document.querySelector('.chat-area');
      return {
        icons: cells.filter((c) => c.querySelector('svg')?.getBoundingClientRect().width > 0)
          .length,
        masks: new Set([...document.querySelectorAll('mask')].map((m) => m.id)).size,
        membersPosition: getComputedStyle(members).position,
        membersRight: getComputedStyle(members).right,
        chatMargin: getComputedStyle(chat).marginRight,
        toastBar: getComputedStyle(document.querySelector('.global-toast-progress'))
          .animationDuration,
        titlebar: document.querySelector('.custom-titlebar').getBoundingClientRect().height,
        shiftOnly: getComputedStyle(document.querySelector('#shift-only')).display,
      };
    });
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(`${gallery.url}/e2e/gallery.html`, { waitUntil: 'load' });
  await page.waitForSelector('.icon-cell');
  const wide = await readGallery();
  assert.equal(wide.icons, 52, 'every icon and the emblem draw');
  assert.equal(wide.masks, 2, 'each id badge has its own mask');
  assert.equal(wide.membersPosition, 'static');
  assert.equal(wide.chatMargin, '0px');
  assert.equal(wide.toastBar, '3s');
  assert.equal(wide.titlebar, 32);
  assert.equal(wide.shiftOnly, 'none');
  await page.evaluate(() => document.body.classList.add('shift-pressed'));
  assert.notEqual((await readGallery()).shiftOnly, 'none', 'Shift shows the shift-only actions');
  await page.evaluate(() => document.body.classList.remove('shift-pressed'));
  await page.screenshot({ path: join(output, 'ui-gallery.png'), fullPage: true });

  for (const size of [
    { width: 900, height: 800 },
    { width: 1000, height: 1000 },
  ]) {
    await page.setViewportSize(size);
    const narrow = await readGallery();
    assert.equal(narrow.membersPosition, 'absolute', `narrow at ${size.width}x${size.height}`);
    assert.equal(narrow.membersRight, '-200px');
    assert.equal(narrow.chatMargin, '40px');
  }
  for (const rowClass of ['is-dm-view', 'is-users-hidden']) {
    await page.evaluate((c) => document.querySelector('.app-container').classList.add(c), rowClass);
    assert.equal((await readGallery()).chatMargin, '0px', `no strip margin with ${rowClass}`);
    await page.evaluate(
      (c) => document.querySelector('.app-container').classList.remove(c),
      rowClass,
    );
  }
  assert.deepEqual(errors, []);
  console.log(`ok: dist and the icon gallery; screenshot in ${join(output, 'ui-gallery.png')}`);
} finally {
  await browser.close();
  app.server.close();
  gallery.server.close();
}
