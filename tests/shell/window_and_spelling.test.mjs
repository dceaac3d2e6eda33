// The real program under Xvfb: the window, process and spelling commands through the bridge,
// and the window menu that Alt+Space opens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startHost } from './host_process.mjs';

const exe = process.env.KOLVANE_EXE;
let host;

before(async () => {
  host = await startHost(exe, { args: ['--autostart'] });
  await host.connect();
});

after(async () => {
  await host?.stop();
});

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

test('Alt+Space opens the window menu, whose always-on-top item the command reports', async () => {
  assert.deepEqual(await host.invoke('plugin:window|show'), { value: null });
  const title = (await host.invoke('plugin:window|title')).value;
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
    .toString()
    .trim()
    .split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  // Restore, Move, Size, Minimize, Maximize, then the host's first item.
  execFileSync('xdotool', [
    'key',
    '--delay',
    '100',
    'alt+space',
    ...Array(6).fill('Down'),
    'Return',
  ]);
  await host.waitFor(`window.__KOLVANE__.invoke('get_window_topmost_state')`, 5000);
  assert.deepEqual(await host.invoke('plugin:window|is_always_on_top'), { value: true });
});
