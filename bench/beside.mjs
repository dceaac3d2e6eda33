// The real program under Xvfb (Qt WebEngine, Chromium 102) beside headless Debian Chromium on the
// same built interface and the same stand-in, both signed in as one user, in windows of the same
// size, driven the same way through DevTools: a person's click (a mouse press and release at the
// middle of an element) and the time from it to the next frame after the result is drawn, with
// the longest task of the page's thread meanwhile. Each figure goes with the machine's load.
import { loadavg } from 'node:os';
import {
  hostBridgeStandIn,
  seedStorage,
  signedInStorage,
  standInOverrides,
  startE2E,
} from '../ui/e2e/harness.mjs';
import { openRawChromium } from './raw_chromium.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import { click, signIn, standInEnv } from '../tests/app/program_support.mjs';
import { median, memoryKiB, renderers, tree } from './process_tree.mjs';

export const LIMIT_MS = 120000;

/** The stand-in's addresses for the program: chat, sign-in and Drive. */
export const programEnv = (standIn) => ({
  ...standInEnv(standIn),
  KOLVANE_GOOGLE_API_URL: standIn.url,
  KOLVANE_DRIVE_IMAGE_URL: standIn.url,
  KOLVANE_DRIVE_WEB_URL: standIn.url,
  KOLVANE_DRIVE_CONTENT_URL: standIn.url,
});

/**
 * The command line of a benchmark: its plain arguments in order, and `engineAlone` for
 * `--engine`: the program with its host commands refused once it is shown. That is not the
 * engine alone (the sign-in's reads from the host have already filled the page); the engine's
 * own share is the engine-alone page's (sides.mjs, `openEnginePage`).
 */
export function benchArgs() {
  return {
    engineAlone: process.argv.includes('--engine'),
    positional: process.argv.slice(2).filter((a) => !a.startsWith('--')),
  };
}

export { median } from './process_tree.mjs';
export const load1 = () => loadavg()[0];
export const loadText = () =>
  loadavg()
    .map((x) => x.toFixed(1))
    .join(' ');

/** Samples as "median X ms (a-b)"; `unit` for other kinds. */
export const spread = (xs, unit = 'ms') => {
  // Small figures keep a decimal, so their ratio can be read.
  const digits = median(xs) < 10 ? 1 : 0;
  const f = (x) => x.toFixed(digits);
  return `median ${f(median(xs))} ${unit} (${f(Math.min(...xs))}-${f(Math.max(...xs))})`;
};

/**
 * Collects figures by name and side with the 1-minute load at each sample, and prints each
 * program figure beside Chromium's with their ratio and the load while they were taken.
 */
export class Figures {
  constructor() {
    this.rows = new Map();
  }

  add(name, side, value) {
    if (!this.rows.has(name)) this.rows.set(name, { program: [], browser: [], load: [] });
    const row = this.rows.get(name);
    row[side].push(value);
    row.load.push(load1());
  }

  /** Program ÷ Chromium of the medians. */
  ratio(name) {
    const { program, browser } = this.rows.get(name);
    return median(program) / median(browser);
  }

  /** `first`: what the program's place holds (the engine alone, say). */
  print({ unit = 'ms', goals = {}, first = 'program' } = {}) {
    for (const [name, { program, browser, load }] of this.rows) {
      if (program.length === 0 || browser.length === 0) continue;
      const ratio = this.ratio(name);
      const goal = goals[name];
      const verdict =
        goal === undefined ? '' : ` (goal <= ${goal}: ${ratio <= goal ? 'met' : 'NOT met'})`;
      console.log(
        `${name}  [load ${Math.min(...load).toFixed(1)}-${Math.max(...load).toFixed(1)}]`,
      );
      console.log(`  ${first.padEnd(7)}  ${spread(program, unit)}`);
      console.log(`  browser  ${spread(browser, unit)}`);
      console.log(`  ${first} / browser: ${ratio.toFixed(2)}${verdict}`);
    }
  }
}

/**
 * In the page: a probe that notes the time of the next click (its event's time stamp, on the
 * page's clock) and then waits, frame by frame, until `drawn(arg)` holds; the figure ends in the
 * animation frame after the one that drew it, with what `drawn` answered then (`work`). Long
 * tasks of the page's thread are noted from the click to that end.
 */
function installProbe() {
  if (window.__probe) return true;
  const probe = { start: null, tasks: [] };
  window.addEventListener('click', (e) => (probe.start ??= e.timeStamp), true);
  // An action done by the page itself (a scroll) starts the figure where it is done.
  probe.act = (actSource, arg) => {
    probe.start = performance.now();
    new Function('arg', `return (${actSource})(arg);`)(arg);
    return true;
  };
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) probe.tasks.push({ at: e.startTime, ms: e.duration });
    }).observe({ type: 'longtask' });
  } catch {
    // no long-task reports in this engine
  }
  probe.arm = (drawnSource, arg, limitMs) => {
    const drawn = new Function('arg', `return (${drawnSource})(arg);`);
    probe.start = null;
    probe.done = new Promise((resolve, reject) => {
      const armed = performance.now();
      const frame = () => {
        if (performance.now() - armed > limitMs) {
          const clicked = probe.start === null ? 'no click came' : 'clicked';
          return reject(new Error(`never drawn (${clicked})`));
        }
        const work = probe.start === null ? null : drawn(arg);
        if (!work) return requestAnimationFrame(frame);
        requestAnimationFrame(() => {
          const end = performance.now();
          const longest = probe.tasks
            .filter((t) => t.at + t.ms >= probe.start && t.at <= end)
            .reduce((m, t) => Math.max(m, t.ms), 0);
          resolve({ ms: end - probe.start, longestTask: longest, work });
        });
      };
      requestAnimationFrame(frame);
    });
    return true;
  };
  window.__probe = probe;
  return true;
}

/**
 * In the program's page: every host command is refused at once, as the browser's page has no
 * host, from then on (what the host answered before stays in the page). The shell's own listener
 * comes after this one.
 */
function refuseHostCommands() {
  if (window.__hostRefused) return true;
  window.__hostRefused = true;
  window.addEventListener(
    '__kolvane_call',
    (e) => {
      e.stopImmediatePropagation();
      const [id, command] = String(e.detail).split('\n', 2);
      const answer = {
        answer: Number(id),
        ok: false,
        value: `Command ${command} not found`,
      };
      window.dispatchEvent(
        new CustomEvent('__kolvane_message', {
          detail: JSON.stringify(answer),
        }),
      );
    },
    true,
  );
  return true;
}

/** The middle of the first element `selector` names, in CSS pixels of the viewport. */
function middleOf(selector) {
  const el = document.querySelector(selector);
  if (!el) return null;
  el.scrollIntoView({ block: 'nearest' });
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

/** One page under DevTools: the program's or Chromium's (or the engine alone's, `sides.mjs`). */
export class Side {
  constructor(name, evaluate, send) {
    this.name = name;
    this.evaluateText = evaluate;
    this.send = send;
  }

  /** Runs `fn(arg)` in the page (awaiting it) and answers its value. */
  run(fn, arg) {
    return this.evaluateText(`(${fn})(${JSON.stringify(arg ?? null)})`);
  }

  /** Waits until `fn(arg)` answers something truthy in the page. */
  async until(fn, arg, limitMs = LIMIT_MS) {
    const end = Date.now() + limitMs;
    for (;;) {
      const value = await this.run(fn, arg).catch(() => null);
      if (value) return value;
      if (Date.now() > end) throw new Error(`${this.name}: timed out waiting for ${fn.name || fn}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  /** A press and release of the left button at `point`, as the window's input. */
  clickAt(point) {
    return click({ send: (method, params) => this.send(method, params) }, { at: point });
  }

  async click(selector) {
    const point = await this.run(middleOf, selector);
    if (!point) throw new Error(`${this.name}: nothing to click at ${selector}`);
    await this.clickAt(point);
  }

  /**
   * Clicks `selector` and answers the time from the click to the frame after `drawn(arg)` held
   * (a function that runs in the page), and the longest task meanwhile.
   */
  async clickToFrame(selector, drawn, arg, limitMs = LIMIT_MS) {
    await this.run(installProbe);
    await this.evaluateText(
      `window.__probe.arm(${JSON.stringify(String(drawn))}, ${JSON.stringify(arg ?? null)}, ${limitMs})`,
    );
    await this.click(selector);
    return this.evaluateText('window.__probe.done');
  }

  /**
   * Runs `act(arg)` in the page (a scroll, say) and answers the time from it to the frame after
   * `drawn(arg)` held, and the longest task meanwhile.
   */
  async actToFrame(act, drawn, arg, limitMs = LIMIT_MS) {
    await this.run(installProbe);
    await this.evaluateText(
      `window.__probe.arm(${JSON.stringify(String(drawn))}, ${JSON.stringify(arg ?? null)}, ${limitMs})`,
    );
    await this.evaluateText(
      `window.__probe.act(${JSON.stringify(String(act))}, ${JSON.stringify(arg ?? null)})`,
    );
    return this.evaluateText('window.__probe.done');
  }

  /** JS heap in use and the document's nodes, after a collection. */
  async memory() {
    await this.send('HeapProfiler.collectGarbage');
    const heap = await this.send('Runtime.getHeapUsage');
    const counters = await this.send('Memory.getDOMCounters');
    return { heapMB: heap.usedSize / 1024 / 1024, nodes: counters.nodes };
  }

  /** Memory of the side's renderer processes, in MB (PSS: shared parts divided among users). */
  async rendererMB() {
    const pids = await this.rendererPids();
    return pids.length ? memoryKiB(pids).pss / 1024 : NaN;
  }
}

/**
 * Starts the program under Xvfb (on `exe`) and Chromium on the built interface (or `serve`, a
 * built folder), both on `standIn` and signed in as `user` (the browser as `browserUser` when
 * given, so that news for one side need not reach the other), the browser's window the size of
 * the program's; with `user` null both stay at the sign-in page. With `refuseHost` the program's
 * page gets no answer from its host once shown (the engine alone).
 */
export async function startBeside({
  exe,
  standIn,
  user = 'alice',
  browserUser = user,
  serve,
  env = {},
  refuseHost = false,
  initScripts = [],
}) {
  const e2e = await startE2E({ standIn, ...(serve ? { serve } : {}) });
  let host;
  const hostEnv = {
    ...programEnv(standIn),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...env,
  };

  const evaluateInProgram = async (expression) => {
    const answer = await host.evaluate(expression);
    if (answer.rejected !== undefined) throw new Error(`program: ${String(answer.rejected)}`);
    return answer.value;
  };
  const program = new Side('program', evaluateInProgram, (m, p) => host.send(m, p));
  program.rendererPids = async () => renderers(tree(host.child.pid));

  // Without a user both stay at the sign-in page (for pages of their own loaded into it).
  const shown = user
    ? 'document.querySelector(".chat-input-area textarea") !== null'
    : 'document.querySelector(".app-root") !== null';
  async function startProgram(root) {
    host = await startHost(exe, { root, env: hostEnv });
    await host.connect();
    await host.startupWindowShown();
    // Scripts on new documents need the Page domain on in this engine.
    if (initScripts.length) await host.send('Page.enable');
    for (const source of initScripts) {
      await host.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    if (!root && user) await signIn(host, standIn, user);
    await host.waitFor(shown, LIMIT_MS);
    program.host = host;
    if (refuseHost) await program.run(refuseHostCommands);
  }
  await startProgram();
  const size = await program.run(() => ({
    width: innerWidth,
    height: innerHeight,
  }));

  // Chromium's page through its own DevTools socket, as the program's: a page Playwright drives
  // has the Network domain on and copies every WebSocket message into DevTools on its thread.
  const raw = await openRawChromium({
    url: `${e2e.app.url}/`,
    size,
    scripts: [
      `(${hostBridgeStandIn})(${JSON.stringify(standInOverrides(standIn))});`,
      ...(browserUser
        ? [`(${seedStorage})(${JSON.stringify(await signedInStorage(standIn, browserUser))});`]
        : []),
      ...initScripts,
    ],
    args: [`--host-resolver-rules=MAP media.localhost 127.0.0.1:${standIn.port}`],
  });
  const browser = new Side('browser', raw.evaluate, raw.send);
  browser.pid = raw.pid;
  browser.cdpOn = raw.on;
  browser.rendererPids = async () => renderers(tree(raw.pid));
  await browser.until(new Function(`return ${shown};`));

  return {
    e2e,
    standIn,
    program,
    browser,
    size,
    /** Both sides, the order alternating with `turn`, so neither always goes first. */
    sides: (turn) => (turn % 2 === 0 ? [program, browser] : [browser, program]),
    /** Ends the program and starts it again on the same folders (its cache kept). */
    async restartProgram() {
      const root = host.root;
      await host.stop({ keepFolders: true });
      await startProgram(root);
      // A new session of the web view shows the early-development notice once; a person closes it.
      await program.until(() => {
        const button = document.querySelector('.warning-modal button');
        button?.click();
        return Boolean(button);
      });
    },
    /** Loads the browser's page again: a fresh page with an empty store. */
    async reloadBrowser() {
      await raw.send('Page.reload');
      await browser.until(new Function(`return ${shown};`));
    },
    async close() {
      await host?.stop();
      await raw.close();
      await e2e.close();
    },
  };
}

// The chat the benchmarks open: a guild of channels full of typical messages.

export const SAMPLES = [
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

/**
 * A guild of bob's with alice in it and `channels` text channels of `perChannel` messages (or
 * `sizes[i]` for the i-th).
 */
export function seedGuild(standIn, { name, channels, perChannel, sizes = [] }) {
  const [guild] = standIn.guilds.seed({
    guilds: [
      {
        owner: 'bob',
        name,
        members: ['bob', 'alice'],
        channels: Array.from({ length: channels }, (_, i) => ({
          name: `kanał-${i}`,
          type: 'text',
        })),
      },
    ],
  }).guilds;
  return guild.channels.map((channel, c) => {
    const seeded = standIn.seedMessages(
      channel.id,
      Array.from({ length: sizes[c] ?? perChannel }, (_, i) => ({
        author: i % 3 ? 'bob' : 'alice',
        text: `${SAMPLES[i % SAMPLES.length]} ${i}`,
      })),
    );
    return { id: channel.id, name: channel.name, newest: seeded.at(-1).id };
  });
}

/**
 * In the page: the channel's list shows its newest message, laid out, without the skeleton.
 * Answers then what the list holds: how many messages are drawn, and the ids of those in view.
 */
export function newestDrawn({ id, newest }) {
  const list = document.querySelector('.chat-messages');
  if (list?.dataset.channel !== id || document.querySelector('.chat-skeleton')) return false;
  const el = list.querySelector(`.message[data-id="${newest}"]`);
  if (!el || el.getBoundingClientRect().height === 0) return false;
  const view = list.getBoundingClientRect();
  const drawn = [...list.querySelectorAll('.message[data-id]')];
  const inView = drawn
    .filter((m) => {
      const box = m.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom;
    })
    .map((m) => m.dataset.id);
  return { drawn: drawn.length, inView };
}

/**
 * The work each side did for one figure (what `newestDrawn` answered), checked to be the same on
 * both: a figure counts only when both drew as many messages and showed the same ones.
 */
export class EqualWork {
  constructor() {
    this.rows = new Map();
  }

  /**
   * Answers whether `program` and `browser` (work records) are the same work; `first` names what
   * stands in the program's place (the engine alone, say).
   */
  add(name, program, browser, first = 'program') {
    if (!this.rows.has(name)) this.rows.set(name, { first, rounds: [] });
    const same = program.drawn === browser.drawn && program.inView.join() === browser.inView.join();
    this.rows.get(name).rounds.push({ program, browser, same });
    return same;
  }

  print() {
    for (const [name, { first, rounds }] of this.rows) {
      const equal = rounds.filter((r) => r.same).length;
      const counts = (side) => rounds.map((r) => r[side].drawn).join(', ');
      const inView = (side) => rounds.map((r) => r[side].inView.length).join(', ');
      console.log(`${name}: equal work in ${equal} of ${rounds.length} rounds`);
      console.log(`  messages drawn: ${first} ${counts('program')}; browser ${counts('browser')}`);
      console.log(`  in view:        ${first} ${inView('program')}; browser ${inView('browser')}`);
      for (const r of rounds.filter((x) => !x.same)) {
        const ends = (w) => `${w.inView[0]}..${w.inView.at(-1)}`;
        console.log(`  UNEQUAL: ${first} ${ends(r.program)}, browser ${ends(r.browser)}`);
      }
    }
  }
}

/** In the page: the guild named `name` and its channel `first` open and drawn. */
export function guildOpen({ name, first }) {
  const icon = document.querySelector(`.server-icon[data-tooltip="${name}"]`);
  if (!icon) return false;
  if (!icon.classList.contains('active')) icon.click();
  const list = document.querySelector('.chat-messages');
  if (list?.dataset.channel !== first) {
    document.querySelector(`.channel-item-container[data-channel-id="${first}"]`)?.click();
    return false;
  }
  return !document.querySelector('.chat-skeleton');
}
