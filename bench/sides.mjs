// The real program under Xvfb beside headless Debian Chromium showing the same built interface,
// both signed in on one stand-in, each driven the same way through DevTools (script in the page,
// DevTools commands, mouse input), with the process tree of each to count its CPU and memory.
import { readFileSync, readdirSync } from 'node:fs';
import { cpus } from 'node:os';
import { loadText } from './beside.mjs';
import { startE2E } from '../ui/e2e/harness.mjs';
import { CHROMIUM } from '../ui/scripts/chromium.mjs';
import { signIn, standInEnv } from '../tests/app/program_support.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import { processKind, renderers, tree } from './process_tree.mjs';

/** The machine's load averages, to print beside every figure. */
export const machineLoad = () => `load ${loadText()} on ${cpus().length} cores`;

/** The stand-in's addresses for the program: chat, sign-in and Drive. */
export const programEnv = (standIn) => ({
  ...standInEnv(standIn),
  KOLVANE_GOOGLE_API_URL: standIn.url,
  KOLVANE_DRIVE_IMAGE_URL: standIn.url,
  KOLVANE_DRIVE_WEB_URL: standIn.url,
  KOLVANE_DRIVE_CONTENT_URL: standIn.url,
});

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
  async click(selector, { button = 'left' } = {}) {
    const point = await this.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', {
        type,
        ...point,
        button,
        buttons: type === 'mousePressed' ? (button === 'left' ? 1 : 2) : 0,
        clickCount: 1,
      });
    }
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
  const host = await startHost(exe, { env: { ...programEnv(standIn), ...env } });
  const e2e = await startE2E({ standIn, stepMs: 120000 });
  const close = async () => {
    await host.stop();
    await e2e.close();
  };
  try {
    await host.connect();
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
    // Scripts on new documents need the Page domain on in this engine.
    if (initScripts.length) await host.send('Page.enable');
    for (const source of initScripts) {
      await host.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    await signIn(host, standIn, username);
    await host.waitFor('document.querySelector(".chat-input-area textarea") !== null');
    const size = (await host.evaluate('({ width: innerWidth, height: innerHeight })')).value;

    const page = await e2e.client(username, { initScripts: initScripts.map((s) => [s]) });
    await page.setViewportSize(size);
    await page.locator('.chat-input-area textarea').waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await host.send('Performance.enable');
    const [browserRoot] = chromiumRoots();

    const chromium = new Side('Debian Chromium', {
      evaluate: (expression) => page.evaluate(expression),
      send: (method, params) => cdp.send(method, params),
      root: () => browserRoot,
    });
    const program = new Side('the program', {
      evaluate: async (expression) => {
        const r = await host.evaluate(expression);
        if ('rejected' in r) throw new Error(`the program: ${JSON.stringify(r.rejected)}`);
        return r.value;
      },
      send: (method, params) => host.send(method, params),
      root: () => host.child.pid,
    });
    chromium.page = page;
    return { chromium, program, host, e2e, size, close };
  } catch (error) {
    await close();
    throw error;
  }
}
