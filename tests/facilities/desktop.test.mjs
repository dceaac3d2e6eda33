// Start with the system, the web view's permissions, the opener and the save dialog, on the real
// program under Xvfb (the dialog through the test build, which stands in for the user).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { poll, startHost, xdgOpenStandIn } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const testBuild = process.env.KOLVANE_TEST_BUILD;

test('autostart writes an entry that starts the program with --autostart, and removes it', async () => {
  const host = await startHost(exe);
  try {
    await host.connect();
    const entry = join(host.root, 'config', 'autostart', 'kolvane.desktop');
    const steps = [
      ['is_enabled', false],
      ['enable', null],
      ['is_enabled', true],
      ['enable', null],
      ['disable', null],
      ['is_enabled', false],
      ['disable', null],
    ];
    for (const [command, answer] of steps) {
      assert.deepEqual(
        await host.invoke(`plugin:autostart|${command}`),
        { value: answer },
        command,
      );
      if (command === 'enable') {
        const exec = readFileSync(entry, 'utf8').match(/^Exec=(.*)$/m)[1];
        assert.equal(exec, `${exe} --autostart`);
      }
      if (command === 'disable') assert.equal(existsSync(entry), false);
    }
  } finally {
    await host.stop();
  }
});

test('microphone, camera and notifications are granted without a prompt', async () => {
  const host = await startHost(exe, {
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
  });
  try {
    await host.connect();
    for (const constraints of [{ audio: true }, { video: true }, { audio: true, video: true }]) {
      const tracks = await host.evaluate(`navigator.mediaDevices
        .getUserMedia(${JSON.stringify(constraints)})
        .then((s) => { const kinds = s.getTracks().map((t) => t.kind).sort(); s.getTracks().forEach((t) => t.stop()); return kinds; })`);
      assert.deepEqual(
        tracks,
        { value: Object.keys(constraints).sort() },
        JSON.stringify(constraints),
      );
    }
    assert.deepEqual(await host.evaluate('Notification.requestPermission()'), { value: 'granted' });

    const origin = await host.evaluate('location.origin');
    for (const [args, answer] of [
      [{ origin: origin.value }, { value: null }],
      [{ origin: '' }, { value: null }],
      [{ origin: 'https://nothing-stored.example' }, { value: null }],
    ]) {
      assert.deepEqual(await host.invoke('reset_microphone_permission', args), answer);
    }
    assert.match((await host.invoke('reset_microphone_permission', {})).rejected, /origin/);
    // After a reset the next request is granted again.
    const again = await host.evaluate(`navigator.mediaDevices.getUserMedia({ audio: true })
      .then((s) => s.getAudioTracks().length)`);
    assert.deepEqual(again, { value: 1 });
  } finally {
    await host.stop();
  }
});

test('the opener opens the granted kinds of URL and refuses the rest', async () => {
  const opener = xdgOpenStandIn();
  const host = await startHost(exe, { env: opener.env });
  try {
    await host.connect();
    const cases = [
      ['https://example.com/a?b=c', true],
      ['http://127.0.0.1:9/x', true],
      ['mailto:ala@example.com', true],
      ['tel:+48123456789', true],
      ['file:///etc/passwd', false],
      ['javascript:alert(1)', false],
      ['kolvane://join/1', false],
      ['HTTPS://example.com/', false],
    ];
    const expected = [];
    for (const [url, allowed] of cases) {
      const answer = await host.invoke('plugin:opener|open_url', { url, with: null });
      if (allowed) {
        assert.deepEqual(answer, { value: null }, url);
        expected.push(url);
      } else {
        assert.match(answer.rejected, /^Permission denied/, url);
      }
    }
    assert.match((await host.invoke('plugin:opener|open_url', {})).rejected, /url/);
    // The clipboard and file facilities are there, but the grants let the page use neither.
    for (const [command, args] of [
      ['plugin:clipboard-manager|write_text', { text: 'x' }],
      ['plugin:fs|read_text_file', { path: '/etc/hostname' }],
      ['plugin:fs|exists', { path: join(host.root, 'config') }],
    ]) {
      assert.match((await host.invoke(command, args)).rejected, /^Permission denied/, command);
    }
    await poll(() => opener.opened().length >= expected.length, { everyMs: 100 });
    assert.deepEqual(opener.opened().sort(), expected.sort());
  } finally {
    await host.stop();
    opener.remove();
  }
});

// Opens the save dialog with `args` and answers it with `choose` (null: cancel); gives what the
// dialog showed and what the page got.
async function saveThroughDialog(host, args, choose) {
  await host.evaluate(
    `(window.__saved = window.__KOLVANE__.invoke('plugin:dialog|save', ${JSON.stringify(args)}), true)`,
  );
  const seen = await poll(
    async () =>
      (await host.invoke('test_save_dialog', { accept: choose !== null, name: choose })).value,
  );
  return { seen, saved: (await host.evaluate('window.__saved')).value };
}

test('the save dialog opens in the downloads folder, made if missing, with a harmless name', async () => {
  // A home of its own without a downloads folder yet; the program runs elsewhere.
  const home = mkdtempSync(join(tmpdir(), 'kolvane-home-'));
  const downloads = join(home, 'Downloads');
  const host = await startHost(testBuild, { env: { HOME: home } });
  try {
    await host.connect();
    const cases = [
      [{ defaultPath: 'raport.pdf', title: 'Zapisz plik' }, 'raport.pdf', 'wynik.pdf'],
      [{ defaultPath: '/etc/cron.d/../evil/notes.txt', title: 'Zapisz' }, 'notes.txt', null],
      [{ defaultPath: 'C:\\Windows\\System32\\x.dll', title: 'T' }, 'x.dll', 'y.bin'],
      [{ options: { defaultPath: '../../a b.txt', title: 'Opcje' } }, 'a b.txt', 'c.txt'],
      // Another user's names: accepting them as they stand must not write a settings file, nor
      // show a name other than the one saved.
      [{ defaultPath: '../../.bashrc', title: 'T' }, 'bashrc', null],
      [{ defaultPath: ' ..\u0007.profile', title: 'T' }, 'profile', null],
      [{ defaultPath: 'line1\nline2\u202Etxt.exe', title: 'T' }, 'line1line2txt.exe', null],
      [{ defaultPath: '\u2066\r\n..', title: 'T' }, 'plik', null],
    ];
    for (const [args, prefilled, choose] of cases) {
      const { seen, saved } = await saveThroughDialog(host, args, choose);
      assert.equal(seen.title, args.title ?? args.options.title);
      assert.equal(seen.name, prefilled, JSON.stringify(args));
      assert.equal(seen.folder, downloads);
      assert.equal(saved, choose === null ? null : join(downloads, choose));
    }
    assert.ok(existsSync(downloads));
  } finally {
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('where the desktop names home as the downloads folder, the dialog opens below it', async () => {
  const home = mkdtempSync(join(tmpdir(), 'kolvane-home-'));
  const host = await startHost(testBuild, {
    env: { HOME: home },
    prepare(root) {
      writeFileSync(join(root, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/"\n');
    },
  });
  try {
    await host.connect();
    const { seen } = await saveThroughDialog(host, { defaultPath: 'a.txt', title: 'T' }, null);
    assert.deepEqual([seen.folder, seen.name], [join(home, 'Downloads'), 'a.txt']);
  } finally {
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('the install step makes the program the handler of kolvane:// links, again and again', () => {
  const script = resolve(
    dirname(fileURLToPath(import.meta.url)),
    '../../scripts/install_desktop_entry.sh',
  );
  const home = mkdtempSync(join(tmpdir(), 'kolvane-install-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  try {
    const entry = join(home, 'data', 'applications', 'kolvane.desktop');
    let first;
    for (let run = 0; run < 2; run++) {
      execFileSync('bash', [script], { env });
      const text = readFileSync(entry, 'utf8');
      if (first === undefined) first = text;
      assert.equal(text, first);
    }
    assert.match(first, /^MimeType=x-scheme-handler\/kolvane;$/m);
    // Bare unless the path needs quotes: xdg-open without a desktop does not unquote.
    const [, quote, exec] = first.match(/^Exec=("?)(.*)\1 %u$/m);
    assert.equal(quote, /[\s"'\\><~|&;$*?#()`=%]/.test(exec) ? '"' : '', first);
    assert.ok(existsSync(exec) || exec.endsWith('/build/kolvane'), exec);
    assert.ok(existsSync(join(home, 'data', 'icons', 'hicolor', '128x128', 'apps', 'kolvane.png')));
    // The desktop's own query agrees (where the desktop tools are installed).
    let handler = 'kolvane.desktop';
    try {
      handler = execFileSync('xdg-mime', ['query', 'default', 'x-scheme-handler/kolvane'], { env })
        .toString()
        .trim();
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
    }
    assert.equal(handler, 'kolvane.desktop');
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
