// Switching channels in the real program under Xvfb beside the same interface in headless Debian
// Chromium, both signed in as alice on one stand-in, in one run, turn about: from the click on a
// channel to its messages painted, for a first opening (the history loads behind the skeleton),
// for opening a channel again (drawn from memory while it syncs), and for first openings after a
// restart, when the program's cache holds the history. The program's host commands on the way
// are counted and timed; the browser stands in for the host with no cache.
//
//   node bench/channel_switch.mjs [build/kolvane] [rounds]   (inside the worktree's network namespace)
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { scramble, startE2E } from '../ui/e2e/harness.mjs';
import { startStandIn } from '../tests/server/server.js';
import { startHost } from '../tests/shell/host_process.mjs';

const exe = resolve(process.argv[2] ?? 'build/kolvane');
const rounds = Number(process.argv[3] ?? 5);
// Another built interface for the browser (the one the program was built with, to compare builds).
const served = process.argv[4] && resolve(process.argv[4]);
const CHANNELS = 12;
const PER_CHANNEL = 200;
const LIMIT_MS = 60000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) =>
  `median ${median(xs).toFixed(0)} ms, ${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)} ms`;
const load = () =>
  loadavg()
    .map((x) => x.toFixed(1))
    .join(' ');

const SAMPLES = [
  'Hej @bob, zobacz **to**: https://example.org/a',
  'ok',
  'Spotkanie o <t:1700000000:t>, sala #ogólny',
  '```js\nconst a = [1, 2, 3].map((x) => x * 2);\nconsole.log(a);\n```',
  '- [ ] kupić mleko\n- [x] zadzwonić\n1. pierwsze\n2. drugie',
  '> cytat z ||spoilerem|| i ~~skreśleniem~~',
  '#red:uwaga# kolor #ff8800 i __podkreślenie__ oraz ==wyróżnienie==',
  'Zwykła wiadomość bez niczego szczególnego, trochę dłuższa niż inne, żeby było co czytać.',
  '[dokumentacja](https://example.org/docs) i `kod` w tekście',
  'Krótko i na temat.',
];

const standIn = await startStandIn();
const { guilds } = standIn.guilds.seed({
  guilds: [
    {
      owner: 'bob',
      name: 'Pomiary',
      members: ['bob', 'alice'],
      channels: Array.from({ length: CHANNELS }, (_, i) => ({
        name: `kanał-${i}`,
        type: 'text',
      })),
    },
  ],
});
const [guild] = guilds;
for (const channel of guild.channels) {
  standIn.seedMessages(
    channel.id,
    Array.from({ length: PER_CHANNEL }, (_, i) => ({
      author: i % 3 ? 'bob' : 'alice',
      text: `${SAMPLES[i % SAMPLES.length]} ${i}`,
    })),
  );
}

/**
 * In the page: clicks the channel in the channel column and answers the time until its list shows
 * its newest messages, without the skeleton, and a frame has been painted.
 */
function switchTo({ id, name, shown }) {
  const item = document.querySelector(`.channel-item-container[data-channel-id="${id}"]`);
  if (!item) throw new Error(`no channel ${name}`);
  window.__benchCalls = [];
  const start = performance.now();
  item.click();
  return new Promise((done, fail) => {
    const check = () => {
      if (performance.now() - start > 30000) return fail(new Error(`${name} never drawn`));
      const list = document.querySelector('.chat-messages');
      const ready =
        list?.dataset.channel === id &&
        !document.querySelector('.chat-skeleton') &&
        list.querySelectorAll('.message').length >= shown;
      if (!ready) return requestAnimationFrame(check);
      requestAnimationFrame(() =>
        setTimeout(() => done({ ms: performance.now() - start, calls: window.__benchCalls })),
      );
    };
    check();
  });
}

/**
 * In the page: notes each host command and how long its answer took, for the switch under way.
 * The program's bridge is frozen, so the calls are read from the events it passes them by.
 */
function countHostCalls() {
  const started = new Map();
  window.__benchCalls = [];
  window.addEventListener('__kolvane_call', (e) => {
    const [id, command] = String(e.detail).split('\n', 2);
    started.set(id, {
      command,
      start: performance.now(),
      calls: window.__benchCalls,
    });
  });
  window.addEventListener('__kolvane_message', (e) => {
    let answer;
    try {
      answer = JSON.parse(e.detail).answer;
    } catch {
      return;
    }
    const call = started.get(String(answer));
    if (!call) return;
    started.delete(String(answer));
    call.calls.push({
      command: call.command,
      ms: performance.now() - call.start,
    });
  });
  return true;
}

/** The guild's first channel open and drawn. */
const openGuild = (first) => `(() => {
  const icon = document.querySelector('.server-icon[data-tooltip="Pomiary"]');
  if (!icon) return false;
  if (!icon.classList.contains('active')) icon.click();
  const list = document.querySelector('.chat-messages');
  if (list?.dataset.channel !== ${JSON.stringify(first)}) {
    document.querySelector('.channel-item-container[data-channel-id="${first}"]')?.click();
    return false;
  }
  return !document.querySelector('.chat-skeleton');
})()`;

const e2e = await startE2E({ standIn, ...(served ? { serve: served } : {}) });
let host;

/** Starts the program (on the folders of an earlier run when given) and signs alice in. */
async function startProgram(root) {
  host = await startHost(exe, {
    root,
    env: {
      KOLVANE_CHAT_SERVER_URL: standIn.url,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
    },
  });
  await host.connect();
  await host.startupWindowShown();
  const deviceId = await host.waitFor('localStorage.getItem("device_id")', LIMIT_MS);
  const token = scramble(standIn.directory.issueSessionToken('alice'), deviceId);
  await host.evaluate(`(() => {
    localStorage.setItem('app_session_token', ${JSON.stringify(token)});
    localStorage.setItem('app_username', 'alice');
    sessionStorage.setItem('kolv_auth_warning_shown_alice', 'true');
    location.reload();
  })()`);
  await host.waitFor('document.querySelector(".chat-input-area textarea") !== null', LIMIT_MS);
}

const inProgram = async (fn, arg) => {
  const answer = await host.evaluate(`(${fn})(${JSON.stringify(arg)})`);
  if (answer.rejected) throw new Error(String(answer.rejected));
  return answer.value;
};

try {
  // The browser: the same built interface, a host stand-in that knows no cache command.
  const page = await e2e.client('alice');
  page.setDefaultTimeout(LIMIT_MS);
  const inBrowser = (fn, arg) => page.evaluate(fn, arg);
  const [start, ...others] = guild.channels;
  const ready = async () => {
    await inProgram(countHostCalls);
    await host.waitFor(openGuild(start.id), LIMIT_MS);
    await page.waitForFunction(new Function(`return ${openGuild(start.id)}`));
  };
  await startProgram();
  await ready();
  const loadBefore = load();

  // A first opening draws the newest page of the history.
  const shown = 25;
  const kinds = {
    first: 'first opening, the cache empty',
    again: 'opening again',
    warm: 'first opening after a restart, the cache filled',
  };
  const figures = Object.fromEntries(
    Object.keys(kinds).map((k) => [k, { program: [], browser: [], calls: 0 }]),
  );
  const commands = new Map();
  const measure = async (kind, channel) => {
    const arg = { id: channel.id, name: channel.name, shown };
    const p = await inProgram(switchTo, arg);
    const b = await inBrowser(switchTo, arg);
    figures[kind].program.push(p.ms);
    figures[kind].browser.push(b.ms);
    figures[kind].calls += p.calls.length;
    for (const call of p.calls) {
      const seen = commands.get(call.command) ?? [];
      seen.push(call.ms);
      commands.set(call.command, seen);
    }
  };

  for (const channel of others) await measure('first', channel);
  for (let r = 0; r < rounds; r++) {
    for (const channel of guild.channels) await measure('again', channel);
  }
  // A new run of the program on the same folders, and the browser's page loaded again: every
  // channel opens for the first time again, the program's from a filled cache.
  await host.stop({ keepFolders: true });
  await startProgram(host.root);
  await page.reload();
  await ready();
  for (const channel of others) await measure('warm', channel);

  console.log(`load average (1, 5, 15 min): ${loadBefore} before, ${load()} after`);
  console.log(`${CHANNELS} channels of ${PER_CHANNEL} messages; ${rounds} rounds of opening again`);
  for (const [kind, title] of Object.entries(kinds)) {
    const { program, browser, calls } = figures[kind];
    console.log(`${title}:`);
    console.log(`  program  ${fmt(program)}`);
    console.log(`  browser  ${fmt(browser)}`);
    console.log(
      `  program / browser: ${(median(program) / median(browser)).toFixed(2)} (goal <= 1.5)`,
    );
    console.log(`  host commands per opening: ${(calls / program.length).toFixed(1)}`);
  }
  for (const [command, times] of commands) {
    console.log(`  ${command.padEnd(24)} ${String(times.length).padStart(4)} calls, ${fmt(times)}`);
  }
} finally {
  await host?.stop();
  await e2e.close();
  await standIn.close();
}
