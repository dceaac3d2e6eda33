// Debian's Chromium driven through its own DevTools socket, as the program is: Playwright turns
// on the Network domain of every page it drives, and the page then copies each WebSocket message
// (a whole directory update, a page of history) into DevTools messages on its own thread, work
// the program's page never does. The benchmarks' baseline page is opened here instead.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM, CHROMIUM_ARGS, LOAD_MS } from '../ui/scripts/chromium.mjs';

// The DevTools client the program's tests use (tests/shell/host_process.mjs).
const WebSocket = createRequire(new URL('../tests/package.json', import.meta.url))('ws');

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Starts Chromium with `args` and a window of `size`, opens `url` in a page that runs `scripts`
 * (page script sources) before each document, and answers { evaluate, send, on, pid, close }:
 * `evaluate` answers an expression's value (awaiting a promise; a throw or rejection throws).
 */
export async function openRawChromium({ url, size, scripts = [], args = [] }) {
  const profile = mkdtempSync(join(tmpdir(), 'kolvane-raw-chromium-'));
  const child = spawn(
    CHROMIUM,
    [
      ...CHROMIUM_ARGS,
      ...args,
      `--user-data-dir=${profile}`,
      '--remote-debugging-port=0',
      `--window-size=${size.width},${size.height}`,
      'about:blank',
    ],
    { stdio: 'ignore' },
  );
  const exited = new Promise((r) => child.once('exit', r));
  const close = async () => {
    ws?.close();
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    // Its helper processes may still be writing to the profile for a moment after it ended.
    for (let tries = 0; ; tries++) {
      try {
        rmSync(profile, { recursive: true, force: true });
        break;
      } catch (error) {
        if (tries >= 50) throw error;
        await delay(100);
      }
    }
  };
  let ws;
  try {
    // Chromium writes the port it took into the profile.
    let port;
    for (const end = Date.now() + LOAD_MS; !port; await delay(50)) {
      if (Date.now() > end) throw new Error('Chromium gave no DevTools port');
      try {
        port = Number(readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0]);
      } catch {
        // not yet written
      }
    }
    let target;
    for (const end = Date.now() + LOAD_MS; !target; await delay(50)) {
      if (Date.now() > end) throw new Error('Chromium shows no page');
      const list = await fetch(`http://127.0.0.1:${port}/json/list`)
        .then((r) => r.json())
        .catch(() => []);
      target = list.find((t) => t.type === 'page');
    }
    ws = new WebSocket(target.webSocketDebuggerUrl, {
      perMessageDeflate: false,
      maxPayload: 0,
    });
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    let nextId = 1;
    const pending = new Map();
    const listeners = new Map();
    ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.method) for (const handler of listeners.get(msg.method) ?? []) handler(msg.params);
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.error) p.reject(new Error(msg.error.message));
      else p.resolve(msg.result);
    });
    ws.on('close', () => {
      for (const p of pending.values()) p.reject(new Error('the DevTools connection closed'));
      pending.clear();
    });
    const send = (method, params = {}) => {
      const id = nextId++;
      ws.send(JSON.stringify({ id, method, params }));
      return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
    };
    const on = (method, handler) => {
      if (!listeners.has(method)) listeners.set(method, new Set());
      listeners.get(method).add(handler);
    };
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await send('Runtime.evaluate', {
        expression,
        awaitPromise: true,
        returnByValue: true,
      });
      if (exceptionDetails) {
        throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      }
      return result.value;
    };
    // The viewport of the given size, as Playwright sets a page's.
    await send('Emulation.setDeviceMetricsOverride', {
      width: size.width,
      height: size.height,
      deviceScaleFactor: 1,
      mobile: false,
    });
    await send('Page.enable');
    for (const source of scripts) await send('Page.addScriptToEvaluateOnNewDocument', { source });
    await send('Page.navigate', { url });
    return { evaluate, send, on, pid: child.pid, close };
  } catch (error) {
    await close();
    throw error;
  }
}
