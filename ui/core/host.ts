// The one door to the host program. Every other module reaches the host through here, so tests
// can put an in-memory bridge on window.__KOLVANE__ (see core/testing/fakeHost.ts).

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

/** What the shell injects at document start. */
export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls a command with its argument `key` sent as bytes; a byte answer is a Blob. */
  invokeBytes(
    command: string,
    args: Record<string, unknown>,
    key: string,
    bytes: Blob | Uint8Array,
  ): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten>;
  /** Run-time overrides of host settings (loopback stand-ins for tests and local trial). */
  settings?: Record<string, unknown>;
}

declare global {
  interface Window {
    __KOLVANE__?: HostBridge;
  }
}

export const NOT_IN_HOST = 'not running inside the host';

function bridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__KOLVANE__;
}

export function isHost(): boolean {
  return bridge() !== undefined;
}

/** Calls a host command; rejects with the host's error text. */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const b = bridge();
  if (!b) throw new Error(NOT_IN_HOST);
  return (await b.invoke(command, args)) as T;
}

/**
 * Calls a host command whose argument `key` is a large byte array (a GIF, a file): the bytes go
 * as they are rather than as a list of numbers, which would stop the page and the window for
 * seconds, and a byte answer comes back as a Blob, which the page need not read. Rejects with
 * the host's error text.
 */
export async function invokeBytes<T = Blob>(
  command: string,
  key: string,
  bytes: Blob | Uint8Array,
  args: Record<string, unknown> = {},
): Promise<T> {
  const b = bridge();
  if (!b) throw new Error(NOT_IN_HOST);
  return (await b.invokeBytes(command, args, key, bytes)) as T;
}

/** Subscribes to a host event; outside the host nothing ever arrives. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<Unlisten> {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, handler as (event: HostEvent) => void);
}

/** The host's run-time settings overrides, or an empty object. */
export function hostSettingsOverrides(): Record<string, unknown> {
  return bridge()?.settings ?? {};
}
