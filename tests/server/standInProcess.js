// The stand-in in a child process of its own, so that a test can stop the whole server as a
// stalled machine would (SIGSTOP: connections stay open, nothing is read or answered) and let it
// run again (SIGCONT), when it handles everything that queued up meanwhile. The test talks to the
// child over its IPC channel; only the calls of CALLS below cross it.
import { fork } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const CHILD = fileURLToPath(import.meta.url);
const isChild = process.argv[2] === '--stand-in-child';

/** What a test may ask of the child's stand-in; each answers plain data. */
const CALLS = {
  issueSessionToken: (server, username) => server.directory.issueSessionToken(username),
  seedMessages: (server, channel, entries) =>
    server.seedMessages(channel, entries).map((m) => m.id),
  /** A channel's messages as the server orders them (by id). */
  channelMessages: (server, channel) =>
    (server.directory.messages.get(channel) ?? []).map(({ id, author, text, status }) => ({
      id,
      author,
      text,
      status,
    })),
};

async function runChild() {
  const { startStandIn } = await import('./server.js');
  const options = JSON.parse(process.argv[3] ?? '{}');
  const server = await startStandIn(options);
  process.on('message', async ({ id, method, args }) => {
    if (method === 'close') {
      await server.close();
      process.send({ id, result: null }, () => process.exit(0));
      return;
    }
    try {
      process.send({ id, result: await CALLS[method](server, ...args) });
    } catch (error) {
      process.send({ id, error: String(error) });
    }
  });
  process.on('disconnect', () => process.exit(0));
  process.send({ ready: { url: server.url, port: server.port } });
}

/**
 * Starts the stand-in (options as `startStandIn`, as JSON) in a child process; resolves once it
 * listens. The handle has the url and port, `stop()` and `resume()`, the calls of CALLS (which
 * wait while the child is stopped), `directory.issueSessionToken` for the test clients, and
 * `close()`.
 */
export async function startStandInProcess(options = {}) {
  const child = fork(CHILD, ['--stand-in-child', JSON.stringify(options)], {
    stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
  });
  const waiting = new Map();
  let nextCall = 0;
  const ready = new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`the stand-in child ended (${code})`)));
    child.on('message', (message) => {
      if (message.ready) return resolve(message.ready);
      const pending = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) pending?.reject(new Error(message.error));
      else pending?.resolve(message.result);
    });
  });
  const { url, port } = await ready;
  const call = (method, ...args) =>
    new Promise((resolve, reject) => {
      nextCall += 1;
      waiting.set(nextCall, { resolve, reject });
      child.send({ id: nextCall, method, args });
    });
  let stopped = false;
  const handle = {
    url,
    port,
    pid: child.pid,
    directory: { issueSessionToken: (username) => call('issueSessionToken', username) },
    stop: () => {
      stopped = true;
      child.kill('SIGSTOP');
    },
    resume: () => {
      stopped = false;
      child.kill('SIGCONT');
    },
    close: async () => {
      if (child.exitCode !== null) return;
      if (stopped) handle.resume();
      const ended = new Promise((resolve) => child.once('exit', resolve));
      await call('close');
      await ended;
    },
  };
  for (const method of Object.keys(CALLS)) handle[method] = (...args) => call(method, ...args);
  return handle;
}

if (isChild) await runChild();
