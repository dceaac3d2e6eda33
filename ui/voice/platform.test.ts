import { afterEach, expect, test, vi } from 'vitest';
import { browserPlatform } from './platform';

class FakeWorkletNode {
  static made: FakeWorkletNode[] = [];
  port: { onmessage: (() => void) | null } = { onmessage: null };
  connected = false;
  constructor() {
    FakeWorkletNode.made.push(this);
  }
  connect() {
    this.connected = true;
  }
  disconnect() {
    this.connected = false;
  }
}

let hidden = false;
const setHidden = (value: boolean) => {
  hidden = value;
  document.dispatchEvent(new Event('visibilitychange'));
};
Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);

afterEach(() => {
  hidden = false;
  FakeWorkletNode.made = [];
});

const settle = () => new Promise((resolve) => setTimeout(resolve));

test('the ticker loads and ticks only while the page is hidden, and stops for good when cancelled', async () => {
  const addModule = vi.fn(async () => {});
  const context = {
    state: 'running',
    destination: {},
    audioWorklet: { addModule },
  } as unknown as AudioContext;
  const tick = vi.fn();
  const cancel = browserPlatform().audioTicker(context, tick);
  await settle();
  expect(addModule).not.toHaveBeenCalled();
  expect(FakeWorkletNode.made).toEqual([]);

  setHidden(true);
  await settle();
  const [node] = FakeWorkletNode.made;
  expect(node.connected).toBe(true);
  node.port.onmessage?.();
  expect(tick).toHaveBeenCalledTimes(1);

  setHidden(false);
  expect(node.connected).toBe(false);
  expect(node.port.onmessage).toBeNull();

  // Hidden again: the module loaded once serves a new node.
  setHidden(true);
  await settle();
  expect(addModule).toHaveBeenCalledTimes(1);
  expect(FakeWorkletNode.made).toHaveLength(2);
  expect(FakeWorkletNode.made[1].connected).toBe(true);

  cancel();
  expect(FakeWorkletNode.made[1].connected).toBe(false);
  setHidden(false);
  setHidden(true);
  await settle();
  expect(FakeWorkletNode.made).toHaveLength(2);
});

test('a page hidden when the ticker starts ticks at once', async () => {
  hidden = true;
  const context = {
    state: 'running',
    destination: {},
    audioWorklet: { addModule: async () => {} },
  } as unknown as AudioContext;
  const cancel = browserPlatform().audioTicker(context, () => {});
  await settle();
  expect(FakeWorkletNode.made.map((n) => n.connected)).toEqual([true]);
  cancel();
});
