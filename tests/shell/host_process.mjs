// Starts a shell program under an Xvfb display of its own test process, with its data, config and
// runtime folders in a temporary place, and talks to its page through Qt WebEngine's DevTools
// endpoint: read /json/list, open the page's socket, and evaluate script in the page.
import { spawn } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';

// How long the program's start and its page loads may take. The test run loads every core beside
// a checking build; a load that finishes early costs nothing, so the bound only stops one that
// never comes.
export const LOAD_LIMIT_MS = 120000;

let display; // one Xvfb per test process, started on first use

// Starts Xvfb on a display number it picks itself (-displayfd), so that tests running at the same
// time never race for one; it ends with the test process.
export function testDisplay() {
  if (!display) {
    display = new Promise((resolve, reject) => {
      const xvfb = spawn(
        'Xvfb',
        ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
        { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
      );
      let text = '';
      xvfb.stdio[3].on('data', (d) => {
        text += d;
        if (!text.includes('\n')) return;
        // Ready: from now on Xvfb must not keep the test process alive.
        xvfb.stdio[3].destroy();
        xvfb.unref();
        // Tools the tests run themselves (xdotool) use the same display.
        process.env.DISPLAY = `:${text.trim()}`;
        resolve(process.env.DISPLAY);
      });
      xvfb.on('error', reject);
      xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
      process.on('exit', () => xvfb.kill('SIGKILL'));
    });
  }
  return display;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Puts an HTTP server on a free loopback port; answers its base URL.
export function listenOnLoopback(server) {
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`)),
  );
}

// Asks `check` again every `everyMs` until it answers something truthy or `limitMs` has passed;
// answers its last answer, so the caller's own assertion says what was missing. The default
// limit is generous: a loaded machine may take seconds, and a wait that succeeds costs nothing.
export async function poll(check, { limitMs = 20000, everyMs = 50 } = {}) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value || Date.now() > deadline) return value;
    await delay(everyMs);
  }
}

// Polls `check` until it answers a truthy value, which it gives; after `limitMs` it throws,
// naming `what`.
export async function until(what, check, { limitMs = 30000 } = {}) {
  const value = await poll(check, { limitMs, everyMs: 100 });
  if (!value) throw new Error(`timed out: ${what}`);
  return value;
}

// Opens the save dialog as the interface's downloads do and answers it with `path` (the test
// build's `test_save_dialog`); gives what the dialog answered the page. Files are written only
// where the dialog answered.
export async function chooseInSaveDialog(host, path) {
  await host.evaluate(
    `(window.__chosen = window.__KOLVANE__.invoke('plugin:dialog|save', { defaultPath: 'plik', title: 'Pobierz plik' }), true)`,
  );
  await poll(
    async () => (await host.invoke('test_save_dialog', { accept: true, name: path })).value,
  );
  return (await host.evaluate('window.__chosen')).value;
}

// The desktop's opener, standing in: an `xdg-open` first on the PATH that notes each address it is
// asked to open, one a line. `env` goes to the program; `opened()` answers the addresses so far.
export function xdgOpenStandIn() {
  const bin = mkdtempSync(join(tmpdir(), 'kolvane-opener-'));
  const log = join(bin, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => rmSync(bin, { recursive: true, force: true }),
  };
}

// A console call's arguments as one line of text.
const consoleText = (params) => params.args.map((a) => a.value ?? a.description ?? '').join(' ');

export class HostProcess {
  constructor(child, root, port) {
    this.child = child;
    this.root = root;
    this.port = port;
    this.stdout = '';
    this.stderr = '';
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => resolve({ code, signal }));
    });
    child.stdout.on('data', (d) => (this.stdout += d));
    child.stderr.on('data', (d) => (this.stderr += d));
    this.nextId = 1;
    this.pending = new Map();
    // DevTools events (after `watchConsole()` or `logTexts()`): console calls, log entries and
    // uncaught exceptions.
    this.events = [];
  }

  // The page target of the application's own origin, once it exists.
  async connect(origin = 'kolvane-app://localhost') {
    const deadline = Date.now() + LOAD_LIMIT_MS;
    let target;
    while (!target) {
      if (Date.now() > deadline) throw new Error(`no page target; stderr:\n${this.stderr}`);
      try {
        const res = await fetch(`http://127.0.0.1:${this.port}/json/list`);
        const list = await res.json();
        target = list.find((t) => t.type === 'page' && t.url.startsWith(origin));
      } catch {
        // not listening yet
      }
      if (!target) await delay(100);
    }
    this.ws = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('error', reject);
    });
    // A program that ends answers nothing more.
    this.ws.on('close', () => {
      for (const p of this.pending.values()) p.reject(new Error('the DevTools connection closed'));
      this.pending.clear();
    });
    this.ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      // DevTools events (e.g. Runtime.consoleAPICalled once Runtime is enabled), in order.
      if (msg.method) this.events.push(msg);
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      if (msg.error) p.reject(new Error(msg.error.message));
      else p.resolve(msg.result);
    });
    // The bridge is defined at document start; wait until the page has it.
    await this.waitFor('typeof window.__KOLVANE__ === "object"');
    return this;
  }

  send(method, params = {}) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  // Evaluates an expression in the page (awaiting a promise) and answers its value; a thrown
  // error or rejection becomes { rejected: <value or text> }.
  async evaluate(expression) {
    const wrapped = `(async () => { try { return { value: await (${expression}) }; } catch (e) {
      return { rejected: e instanceof Error ? e.message : e }; } })()`;
    const result = await this.send('Runtime.evaluate', {
      expression: wrapped,
      awaitPromise: true,
      returnByValue: true,
    });
    if (result.exceptionDetails) throw new Error(JSON.stringify(result.exceptionDetails));
    return result.result.value;
  }

  // The interface shows the hidden main window shortly after it starts (show, un-minimise,
  // focus). Tests that hide the window or read its visibility wait for that to be over, so the
  // interface's calls cannot land after their own.
  async startupWindowShown() {
    await this.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
    await this.evaluate('new Promise((resolve) => setTimeout(resolve, 500))');
  }

  // Records the page's console calls and uncaught exceptions from now on (Chromium reports only
  // those that happen after this call: reload the page to see its whole start).
  async watchConsole() {
    await this.send('Runtime.enable');
  }

  // Console lines of a level ('error', 'warning', 'log', ...) as texts, and uncaught exceptions.
  consoleLines(level) {
    return this.events
      .filter((e) => e.method === 'Runtime.consoleAPICalled' && e.params.type === level)
      .map((e) => consoleText(e.params));
  }

  exceptions() {
    return this.events
      .filter((e) => e.method === 'Runtime.exceptionThrown')
      .map(
        (e) => e.params.exceptionDetails.exception?.description ?? e.params.exceptionDetails.text,
      );
  }

  // The interface turns close-to-tray on once it knows the device id; a test that wants closing
  // to end the program turns it off after that.
  async closeEndsProgram() {
    await this.startupWindowShown();
    await this.invoke('set_minimize_to_tray', { enabled: false });
  }

  async waitFor(expression, limitMs = LOAD_LIMIT_MS) {
    const deadline = Date.now() + limitMs;
    for (;;) {
      try {
        const r = await this.evaluate(expression);
        if (r.value) return r.value;
      } catch {
        // the page may be between documents
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
      await delay(50);
    }
  }

  // The page's console and browser log so far (DevTools replays what came before it asked),
  // as texts.
  async logTexts() {
    await this.send('Log.enable');
    await this.send('Runtime.enable');
    await this.evaluate('true');
    return this.events
      .filter((e) => e.method === 'Log.entryAdded' || e.method === 'Runtime.consoleAPICalled')
      .map((e) => (e.method === 'Log.entryAdded' ? e.params.entry.text : consoleText(e.params)));
  }

  invoke(command, args) {
    return this.evaluate(
      `window.__KOLVANE__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})`,
    );
  }

  // Ends the program (if still running) and removes its folders unless asked to keep them.
  async stop({ keepFolders = false } = {}) {
    if (this.ws) this.ws.close();
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(timer);
    }
    if (!keepFolders) rmSync(this.root, { recursive: true, force: true });
  }
}

// Starts `exe` with its own XDG folders (or those of an earlier run, `root`); `prepare(root)` may
// lay files there first.
export async function startHost(exe, { args = [], env = {}, prepare, root } = {}) {
  if (!root) {
    root = mkdtempSync(join(tmpdir(), 'kolvane-shell-'));
    for (const sub of ['data', 'config', 'run']) mkdirSync(join(root, sub));
  }
  const runtime = join(root, 'run');
  chmodSync(runtime, 0o700);
  if (prepare) prepare(root);
  const port = await freePort();
  const screen = await testDisplay();
  const child = spawn(exe, args, {
    env: {
      ...process.env,
      DISPLAY: screen,
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_RUNTIME_DIR: runtime,
      QTWEBENGINE_REMOTE_DEBUGGING: String(port),
      QT_LOGGING_RULES: 'qt.webenginecontext.debug=false;qt.webenginecontext.info=false',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const host = new HostProcess(child, root, port);
  host.display = screen;
  return host;
}

// Starts `exe` again on the folders of the running `host`, as the user's second start would (it
// hands its arguments over and ends); answers its exit code, signal and stderr once it has ended.
export function secondStart(exe, host, args, env = {}) {
  const child = spawn(exe, args, {
    env: {
      ...process.env,
      DISPLAY: host.display,
      XDG_DATA_HOME: join(host.root, 'data'),
      XDG_CONFIG_HOME: join(host.root, 'config'),
      XDG_RUNTIME_DIR: join(host.root, 'run'),
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  return new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal, stderr })),
  );
}
