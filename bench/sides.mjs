// The two sides that `startBeside` opens (the real program under Xvfb and headless Debian
// Chromium on the same built interface, both signed in on one stand-in), each driven the same way
// through DevTools, with the process tree of each to count its CPU and memory.
import { readFileSync, readdirSync } from 'node:fs';
import { cpus } from 'node:os';
import { loadText, programEnv, startBeside } from './beside.mjs';
import { CHROMIUM } from '../ui/scripts/chromium.mjs';
import { click } from '../tests/app/program_support.mjs';
import { processKind, renderers, tree } from './process_tree.mjs';

/** The machine's load averages, to print beside every figure. */
export const machineLoad = () => `load ${loadText()} on ${cpus().length} cores`;

export { programEnv };

/**
 * Page script: resolves with the time (performance.now) once the next frame has been drawn: the
 * task after its animation-frame callbacks, which runs once the frame's rendering is done.
 */
export const AFTER_NEXT_FRAME = `new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(0);
}))`;

const commandLine = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
};

/** Debian Chromium's browser processes started by this process. */
function chromiumRoots() {
  return readdirSync('/proc')
    .filter((n) => /^\d+$/.test(n))
    .map(Number)
    .filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        // Debian's launcher is a script that runs the browser itself in its place.
        const program = commandLine(pid).split('\0')[0];
        return ppid === process.pid && (program === CHROMIUM || program.endsWith('/chromium'));
      } catch {
        return false;
      }
    });
}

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
  const beside = await startBeside({ exe, standIn, user: username, env, initScripts });
  try {
    const { program, browser } = beside;
    await Promise.all([program, browser].map((side) => side.send('Performance.enable')));
    const [browserRoot] = chromiumRoots();
    const chromium = new Side('Debian Chromium', {
      evaluate: (expression) => browser.evaluateText(expression),
      send: browser.send,
      root: () => browserRoot,
    });
    chromium.page = browser.page;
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
