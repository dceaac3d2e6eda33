import type { HostBridge, HostEvent, Unlisten } from '../host';

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  bridge: HostBridge;
  /** Every call in order, for assertions. */
  calls: { command: string; args: Record<string, unknown> }[];
  emit(event: string, payload: unknown): void;
  uninstall(): void;
}

/**
 * An in-memory host on window.__KOLVANE__: commands answer from the handler table (a thrown
 * error becomes the rejected error text), unknown commands are refused as the host refuses them.
 * A byte argument sent as bytes reaches its handler as a Uint8Array, and a Uint8Array it answers
 * comes back as a Blob, as from the host.
 */
export function installFakeHost(
  handlers: Record<string, CommandHandler> = {},
  settings?: Record<string, unknown>,
): FakeHost {
  const listeners = new Map<string, Set<(e: HostEvent) => void>>();
  const calls: FakeHost['calls'] = [];
  const bridge: HostBridge = {
    async invoke(command, args = {}) {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      try {
        return await handler(args);
      } catch (error) {
        throw error instanceof Error ? error.message : error;
      }
    },
    async invokeBytes(command, args, key, bytes) {
      // A Blob of the page's or of the test runtime's own fetch.
      const data = 'arrayBuffer' in bytes ? new Uint8Array(await bytes.arrayBuffer()) : bytes;
      const answer = await bridge.invoke(command, { ...args, [key]: data });
      return answer instanceof Uint8Array ? new Blob([answer as BlobPart]) : answer;
    },
    async listen(event, handler): Promise<Unlisten> {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    settings,
  };
  window.__KOLVANE__ = bridge;
  return {
    bridge,
    calls,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
    uninstall() {
      delete window.__KOLVANE__;
    },
  };
}
