// The two sides that `startBeside` opens (the real program under Xvfb and headless Debian
// Chromium on the same built interface, both signed in on one stand-in), each driven the same way
// through DevTools, with the process tree of each to count its CPU and memory.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Side as BesideSide, loadText, programEnv, startBeside } from './beside.mjs';
import { click } from '../tests/app/program_support.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import {
  hostBridgeStandIn,
  seedStorage,
  signedInStorage,
  standInOverrides,
} from '../ui/e2e/harness.mjs';
import { processKind, renderers, tree } from './process_tree.mjs';
import { watchSocketFrames } from '../ui/e2e/socketFrames.mjs';

/** The machine's load averages, to print beside every figure. */
export const machineLoad = () => `load ${loadText()} on ${cpus().length} cores`;

export { programEnv };

/**
 * Page script: resolves with the time (performance.now) once the next frame has been drawn: the
 * task after its animation-frame callbacks, which runs once the frame's rendering is done.
 */
/** Page script: counts the directory updates that came. */
export const COUNT_UPDATES = `window.__updates = 0;
(${watchSocketFrames})((data) => {
  if (typeof data === 'string' && data.startsWith('42["global-room-update"')) window.__updates += 1;
});`;

export const AFTER_NEXT_FRAME = `new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(0);
}))`;

/**
 * A page driven through DevTools: `evaluate` answers an expression's value (a rejection throws),
 * `send` a DevTools command, `processes` the whole process tree and `pageProcesses` the
 * renderers among it.
 */
class Side {
  constructor(name, { evaluate, send, root }) {
    this.name = name;
    this.evaluate = evaluate;
    this.send = send;
    this.root = root;
  }

  async waitFor(expression, limitMs = 120000) {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const value = await this.evaluate(expression).catch(() => undefined);
      if (value) return value;
      if (Date.now() > deadline)
        throw new Error(`${this.name}: timed out waiting for ${expression}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  /** A left click in the middle of the element, as the mouse gives it. */
  async click(selector) {
    const at = await this.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
    await click({ send: this.send }, { at });
  }

  processes() {
    return tree(this.root());
  }

  /** The renderers of pages (not those of a headless Chromium's own, never shown, pages). */
  pageProcesses() {
    return renderers(this.processes()).filter((pid) => processKind(pid, []) !== 'browser-ui');
  }

  /** The page thread's busy time so far (all its tasks), in ms. */
  async taskMs() {
    const { metrics } = await this.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  }
}

/**
 * Opens both as `username` on `standIn`: Chromium's page in a window of the program's size, each
 * with `initScripts` (page script sources) run before the interface. Answers
 * { chromium, program, host, e2e, close }.
 */
export async function openSides({ standIn, exe, username, initScripts = [], env = {} }) {
  const beside = await startBeside({
    exe,
    standIn,
    user: username,
    env,
    initScripts,
  });
  try {
    const { program, browser } = beside;
    await Promise.all([program, browser].map((side) => side.send('Performance.enable')));
    const chromium = new Side('Debian Chromium', {
      evaluate: (expression) => browser.evaluateText(expression),
      send: browser.send,
      root: () => browser.pid,
    });
    chromium.cdpOn = browser.cdpOn;
    const host = program.host;
    return {
      chromium,
      program: new Side('the program', {
        evaluate: (expression) => program.evaluateText(expression),
        send: program.send,
        root: () => host.child.pid,
      }),
      host,
      e2e: beside.e2e,
      size: beside.size,
      close: beside.close,
    };
  } catch (error) {
    await beside.close();
    throw error;
  }
}

/** The program's engine alone (bench/tools/engine_page.cpp) next to the program's build. */
export const enginePageExe = (exe) => resolve(exe, '../bench/kolvane_engine_page');

/**
 * What the running `program` was started with of Chromium's switches and the way of drawing: the
 * engine page adds the program's own to them as the program does (bench/tools/engine_page.cpp).
 */
export function programDrawing(program) {
  const [pid] = program.processes();
  const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  return Object.fromEntries(
    ['QTWEBENGINE_CHROMIUM_FLAGS', 'QT_QUICK_BACKEND', 'QT_XCB_GL_INTEGRATION', 'QSG_RHI_BACKEND']
      .map((name) => [name, environ.find((e) => e.startsWith(`${name}=`))?.slice(name.length + 1)])
      .filter(([, value]) => value !== undefined),
  );
}

/**
 * The built interface as the browser's side shows it (served by `e2e`, a script standing in for
 * the host, signed in as `username`), in the program's engine with nothing of the program around
 * it: Qt WebEngine with the program's switches and way of drawing (its own, and `drawing`, what the
 * program was started with, from `programDrawing`), in a view of `size`, with `initScripts` (page
 * script sources) run before the interface. Answers a side like the others, with `stop()`.
 */
export async function openEnginePage({
  exe,
  e2e,
  standIn,
  username,
  size,
  drawing,
  initScripts = [],
}) {
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-engine-'));
  const script = join(folder, 'page.js');
  writeFileSync(
    script,
    `(${hostBridgeStandIn})(${JSON.stringify(standInOverrides(standIn))});\n` +
      `(${seedStorage})(${JSON.stringify(await signedInStorage(standIn, username))});\n` +
      initScripts.join('\n'),
  );
  const host = await startHost(enginePageExe(exe), {
    args: [
      `${e2e.app.url}/`,
      String(size.width),
      String(size.height),
      script,
      // The media scheme's address is the stand-in's, as in the browser's page.
      `http://127.0.0.1:${standIn.port}`,
    ],
    env: { QTWEBENGINE_DISABLE_SANDBOX: '1', ...drawing },
  });
  const stop = async () => {
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    await host.connect(e2e.app.url);
    await host.waitFor('document.querySelector(".chat-input-area textarea") !== null');
  } catch (error) {
    await stop();
    throw error;
  }
  const side = new Side('the engine alone', {
    evaluate: async (expression) => {
      const answer = await host.evaluate(expression);
      if (answer.rejected !== undefined) throw new Error(`engine: ${String(answer.rejected)}`);
      return answer.value;
    },
    send: (m, p) => host.send(m, p),
    root: () => host.child.pid,
  });
  side.stop = stop;
  side.port = host.port;
  return side;
}

/**
 * Ends the program of `sides` (from `openSides`) and opens the same page in its engine alone in
 * its place: two trees of one engine would share their libraries' pages and the machine.
 */
export async function engineInstead(sides, { exe, standIn, username, initScripts }) {
  const drawing = programDrawing(sides.program);
  await sides.host.stop();
  return openEnginePage({
    exe,
    e2e: sides.e2e,
    standIn,
    username,
    size: sides.size,
    drawing,
    initScripts,
  });
}

/**
 * Ends the program of `beside` (from `startBeside`) and opens the same page in its engine alone
 * in its place, signed in as `user`: a side that the figures of `beside` drive as they drive the
 * other two (`clickToFrame`, `run`...), with `stop()`.
 */
export async function engineBeside(beside, { exe, user = 'alice', initScripts = [] }) {
  const drawing = programDrawing({
    processes: () => tree(beside.program.host.child.pid),
  });
  await beside.program.host.stop();
  const engine = await openEnginePage({
    exe,
    e2e: beside.e2e,
    standIn: beside.standIn,
    username: user,
    size: beside.size,
    drawing,
    initScripts,
  });
  const side = new BesideSide('engine', engine.evaluate, engine.send);
  side.stop = engine.stop;
  return side;
}
