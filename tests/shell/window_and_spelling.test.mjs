// The real program under Xvfb: the window, process and spelling commands through the bridge,
// and the window menu that Alt+Space opens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { poll, startHost } from './host_process.mjs';
import { sharedSetUp } from '../../ui/e2e/harness.mjs';

const exe = process.env.KOLVANE_EXE;
let host;

// The system's opener finds a stand-in xdg-open first on the path; it only notes the address.
let bin;
async function setUp() {
  bin = mkdtempSync(join(tmpdir(), 'kolvane-opener-'));
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > "${bin}/opened"\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  host = await startHost(exe, {
    args: ['--autostart'],
    env: { PATH: `${bin}:${process.env.PATH}` },
  });
  await host.connect();
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
  if (bin) rmSync(bin, { recursive: true, force: true });
}

after(tearDown);

test('commands answer through the bridge', async () => {
  const DEVICE_ID = /^(([0-9A-F]{2}:){5}[0-9A-F]{2}|default-device)$/;
  const cases = [
    ['get_cli_args', {}, (r) => r.value[0].endsWith('kolvane') && r.value.includes('--autostart')],
    ['get_device_id', {}, (r) => DEVICE_ID.test(r.value)],
    ['sync_view_preset', { preset: 3 }, { value: null }],
    ['sync_view_preset', { preset: 300 }, (r) => /invalid value: integer `300`/.test(r.rejected)],
    ['set_window_opacity_level', { percent: 30 }, { value: null }],
    ['get_window_topmost_state', {}, { value: false }],
    [
      'set_process_scheduler_priority',
      { targetPriority: 32 },
      { value: 'Priorytet zaktualizowany.' },
    ],
    [
      'set_process_scheduler_priority',
      { targetPriority: 5 },
      { rejected: 'Planista odmówił przypisania: 5' },
    ],
    ['get_spell_suggestions', { word: 'kot' }, { value: { is_valid: true, suggestions: [] } }],
    [
      'get_spell_suggestions',
      { word: 'ktory' },
      (r) => !r.value.is_valid && r.value.suggestions[0] === 'który',
    ],
    ['check_autocorrect', { text: 'Ala ma kota ktory ' }, { value: 'który' }],
    ['check_autocorrect', { text: 'ktory ma kota' }, { value: null }],
    ['add_to_dictionary', { word: 'kolvanowy' }, { value: null }],
    [
      'get_spell_suggestions',
      { word: 'kolvanowy' },
      { value: { is_valid: true, suggestions: [] } },
    ],
    ['trigger_os_syscommand', { operationType: 'Maximize' }, { value: null }],
  ];
  for (const [command, args, expected] of cases) {
    const answer = await host.invoke(command, args);
    const label = `${command} ${JSON.stringify(args)} -> ${JSON.stringify(answer)}`;
    if (typeof expected === 'function') assert.ok(expected(answer), label);
    else assert.deepEqual(answer, expected, label);
  }
  const words = join(host.root, 'data', 'Kolvane', 'data', 'user_dictionary_pl_PL.txt');
  assert.equal(readFileSync(words, 'utf8'), 'kolvanowy\n');

  assert.deepEqual(await host.invoke('plugin:window|show'), { value: null });
  assert.deepEqual(await host.invoke('trigger_os_syscommand', { operationType: 'maximize' }), {
    value: null,
  });
  await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_maximized')`, 5000);
});

// Fields of /proc/<path>/stat after the name, from the state on; none when it has gone.
function statFields(path) {
  try {
    const stat = readFileSync(`/proc/${path}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// The threads of the program's processes (its own and those it started), with their nice values.
function programThreads(pid) {
  const processes = [pid];
  const parents = readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map((name) => [Number(name), Number(statFields(name)?.[1])]);
  for (let i = 0; i < processes.length; i++) {
    for (const [child, parent] of parents) if (parent === processes[i]) processes.push(child);
  }
  const threads = new Map();
  for (const process of processes) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${process}/task`);
    } catch {
      continue; // it has ended meanwhile
    }
    for (const thread of tasks) {
      const fields = statFields(`${process}/task/${thread}`);
      if (fields) threads.set(`${process}/${thread}`, Number(fields[16]));
    }
  }
  return { processes: processes.length, threads };
}

test('the process priority reaches every thread of the program and of the web engine', async () => {
  for (const [targetPriority, nice] of [
    [0x4000, 5],
    [0x40, 19],
    [0x20, 0],
  ]) {
    const before = programThreads(host.child.pid);
    assert.ok(before.processes > 1, 'the web engine runs processes of its own');
    assert.deepEqual(await host.invoke('set_process_scheduler_priority', { targetPriority }), {
      value: 'Priorytet zaktualizowany.',
    });
    // Threads that the web engine starts later choose their own; those there before all move.
    const behind = () => {
      const after = programThreads(host.child.pid).threads;
      return [...before.threads.keys()].filter((t) => after.has(t) && after.get(t) !== nice);
    };
    await poll(() => behind().length === 0);
    assert.deepEqual(behind(), [], `${before.threads.size} threads, to ${nice}`);
  }
});

test('Alt+Space opens the window menu, whose items reach the commands and the page', async () => {
  assert.deepEqual(await host.invoke('plugin:window|show'), { value: null });
  await host.evaluate(`(window.__presets = [],
    window.__KOLVANE__.listen('view_preset_changed', (e) => window.__presets.push(e.payload)))`);
  const title = (await host.invoke('plugin:window|title')).value;
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
    .toString()
    .trim()
    .split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  const keys = (...names) => execFileSync('xdotool', ['key', '--delay', '100', ...names]);
  // Opens the menu and gives it time to show before the keys that move in it.
  const menu = (...names) => {
    keys('alt+space');
    execFileSync('sleep', ['0.5']);
    keys(...names);
  };

  // Restore, Move, Size, Minimize, Maximize, then the host's items: always on top first.
  menu(...Array(6).fill('Down'), 'Return');
  await host.waitFor(`window.__KOLVANE__.invoke('get_window_topmost_state')`, 5000);
  assert.deepEqual(await host.invoke('plugin:window|is_always_on_top'), { value: true });

  // View Mode, four items further down; its fourth item is the conversation preset.
  menu(...Array(9).fill('Down'), 'Right', ...Array(3).fill('Down'), 'Return');
  assert.deepEqual(await host.waitFor('window.__presets.length && window.__presets', 5000), [3]);
});

test("a right click on the title bar's empty part opens the window menu there", async () => {
  assert.deepEqual(await host.invoke('plugin:window|show'), { value: null });
  const title = (await host.invoke('plugin:window|title')).value;
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
    .toString()
    .trim()
    .split('\n')[0];
  // The program's windows on the screen, the menu's pop-up among them once open.
  const shown = () => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(host.child.pid)])
        .toString()
        .trim()
        .split('\n')
        .filter((w) => w !== id);
    } catch {
      return []; // none found
    }
  };
  const position = (w) => {
    const text = execFileSync('xdotool', ['getwindowgeometry', w]).toString();
    const [, x, y] = text.match(/Position: (\d+),(\d+)/);
    return { x: Number(x), y: Number(y) };
  };
  await host.evaluate(`(window.__rightClicks = 0,
    document.addEventListener('contextmenu', () => window.__rightClicks++), true)`);
  const rightClick = async (x, y) => {
    const seen = (await host.evaluate('window.__rightClicks')).value;
    execFileSync('xdotool', ['mousemove', '--window', id, String(x), String(y), 'click', '3']);
    await host.waitFor(`window.__rightClicks > ${seen}`, 5000);
    // Whatever the click asked of the window has been done once a later call is answered.
    await host.invoke('plugin:window|is_visible');
  };
  const point = (selector, dx) =>
    host.evaluate(`(() => {
      const r = document.querySelector('${selector}').getBoundingClientRect();
      return { x: Math.round(r.right + ${dx}), y: Math.round(r.top + r.height / 2) };
    })()`);

  // On a button of the bar: the page's, not the window menu.
  const button = (await point('.titlebar-nav .nav-btn', -8)).value;
  await rightClick(button.x, button.y);
  assert.deepEqual(shown(), []);

  // On the bar between its buttons: the menu, with its top-left corner at the pointer.
  const empty = (await point('.titlebar-nav', 60)).value;
  await rightClick(empty.x, empty.y);
  const menus = await poll(() => (shown().length ? shown() : null));
  assert.equal(menus?.length, 1);
  const window = position(id);
  assert.deepEqual(position(menus[0]), { x: window.x + empty.x, y: window.y + empty.y });
  execFileSync('xdotool', ['key', 'Escape']);
  await poll(() => shown().length === 0);
});

test('the browser sign-in listens on 1421 first, then opens the page; only its result counts', async () => {
  const settings = JSON.parse(
    readFileSync(new URL('../../manifest/settings.json', import.meta.url)),
  );
  await host.evaluate(`(window.__authEvents = [],
    window.__KOLVANE__.listen('google-auth-success', (e) => window.__authEvents.push(e.payload)))`);
  assert.deepEqual(await host.invoke('start_google_login'), { value: null });

  const opened = join(bin, 'opened');
  await poll(() => existsSync(opened) && readFileSync(opened, 'utf8'));
  const url = readFileSync(opened, 'utf8');
  const state = url.slice(url.lastIndexOf('&state=') + 7);
  assert.match(state, /^[0-9a-f]{32}$/);
  assert.equal(
    url,
    `${settings.googleAuthorizeUrl}?client_id=${settings.oauthClientId}` +
      '&redirect_uri=http://localhost:1421&response_type=code' +
      `&scope=openid%20email%20profile%20${settings.googleApiUrl}/auth/drive.file` +
      `&access_type=offline&prompt=consent&nonce=${settings.signInNonce}&state=${state}`,
  );

  // The server listens once the command has answered, on both loopback addresses.
  for (const address of ['127.0.0.1', '[::1]']) {
    const landing = await fetch(`http://${address}:1421/?code=4%2Fabc&state=${state}`);
    assert.equal(landing.status, 200, address);
  }
  // Another local process forging a result gets nothing through.
  const forged = await fetch('http://127.0.0.1:1421/token?data=%3Fcode%3Dmine%26state%3Dguess');
  assert.equal(forged.status, 403);
  const data = `%3Fcode%3D4%252Fabc%26state%3D${state}`;
  const token = await fetch(`http://127.0.0.1:1421/token?data=${data}`);
  assert.equal(await token.text(), 'OK');
  assert.deepEqual(await host.waitFor('window.__authEvents.length && window.__authEvents'), [data]);
});

test('with 1421 held by another process the sign-in fails and opens nothing', async () => {
  const opened = join(bin, 'opened');
  const before = existsSync(opened) ? readFileSync(opened, 'utf8') : '';
  for (const address of ['127.0.0.1', '::1']) {
    const squatter = createServer(() => {});
    // The program's own server has stopped after its result; the port may take a moment.
    await poll(
      () =>
        new Promise((resolve) => {
          squatter.once('error', () => resolve(false));
          squatter.listen(1421, address, () => resolve(true));
        }),
    );
    try {
      const answer = await host.invoke('start_google_login');
      const shown = address.includes(':') ? `[${address}]` : address;
      assert.equal(
        answer.rejected,
        `The sign-in server cannot listen on ${shown}:1421: Address already in use (os error 98)`,
      );
    } finally {
      await new Promise((resolve) => squatter.close(resolve));
    }
  }
  assert.equal(existsSync(opened) ? readFileSync(opened, 'utf8') : '', before);
});
