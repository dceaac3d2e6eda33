import { describe, expect, it, vi } from 'vitest';
import { VideoElementPool } from './videoPool';

function fakeVideo(name: string) {
  return {
    name,
    src: `media:${name}`,
    pause: vi.fn(),
    load: vi.fn(),
    removeAttribute: vi.fn(function (this: { src: string }) {
      this.src = '';
    }),
  } as unknown as HTMLVideoElement & { name: string };
}

function pool() {
  let t = 1000;
  const p = new VideoElementPool(() => t++);
  const made: Record<string, ReturnType<typeof fakeVideo>> = {};
  const get = (id: string) => p.getVideoElement(id, () => (made[id] = fakeVideo(id)));
  return { p, made, get };
}

describe('video element pool', () => {
  it('evicts the element handed out least recently; a known id is refreshed, not made again', () => {
    const { made, get } = pool();
    for (let i = 0; i < 10; i++) get(`v${i}`);
    expect(get('v0')).toBe(made.v0);
    get('v10');
    expect(made.v1.removeAttribute).toHaveBeenCalledWith('src');
    expect(made.v1.load).toHaveBeenCalled();
    expect(made.v0.load).not.toHaveBeenCalled();
    const again = get('v1');
    expect(again).not.toBe(undefined);
    expect(made.v2.load).toHaveBeenCalled();
  });

  it('never evicts a playing element, even the oldest hand-out', () => {
    const { p, made, get } = pool();
    for (let i = 0; i < 10; i++) get(`v${i}`);
    p.registerPlay('v0', made.v0);
    get('v10');
    expect(made.v0.load).not.toHaveBeenCalled();
    expect(made.v1.load).toHaveBeenCalled();
  });

  it('a fourth start pauses the first; restarting a playing one pauses nothing', () => {
    const { p, made, get } = pool();
    for (const id of ['a', 'b', 'c', 'd']) get(id);
    p.registerPlay('a', made.a);
    p.registerPlay('b', made.b);
    p.registerPlay('c', made.c);
    p.registerPlay('a', made.a);
    expect(made.a.pause).not.toHaveBeenCalled();
    p.registerPlay('d', made.d);
    expect(made.b.pause).toHaveBeenCalledOnce();
    expect(made.a.pause).not.toHaveBeenCalled();
    p.registerPause('nothing');
    expect(['a', 'b', 'c', 'd'].map((id) => p.isPlaying(id))).toEqual([true, false, true, true]);
  });

  it('gives an element back to the box it was taken from when the later box lets it go', () => {
    const p = new VideoElementPool();
    const element = p.getVideoElement('v', () => document.createElement('video'));
    const [list, dialog, other] = ['div', 'div', 'div'].map((t) => document.createElement(t));
    p.attach('v', element, list);
    p.attach('v', element, dialog);
    expect(element.parentNode).toBe(dialog);
    p.detach('v', element, dialog);
    expect(element.parentNode).toBe(list);
    // A box that no longer holds it takes nothing away from the one that does.
    p.attach('v', element, other);
    p.detach('v', element, list);
    expect(element.parentNode).toBe(other);
    p.detach('v', element, other);
    expect(element.parentNode).toBeNull();
    expect(p.holds('v', element)).toBe(true);
  });

  it('keeps at most 50 positions, dropping the oldest save; a known id is overwritten', () => {
    const { p } = pool();
    for (let i = 0; i < 50; i++) p.saveState(`v${i}`, i);
    p.saveState('v0', 99);
    expect(p.getState('v0')?.currentTime).toBe(99);
    p.saveState('v50', 50);
    expect(p.getState('v1')).toBeUndefined();
    expect(p.getState('v0')?.currentTime).toBe(99);
    expect(p.getState('v50')?.currentTime).toBe(50);
  });
});
