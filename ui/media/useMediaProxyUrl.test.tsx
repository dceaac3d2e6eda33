import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { setScrambledItem } from '../core/scrambledStorage';
import { useMediaProxyUrl } from './useMediaProxyUrl';

const token = (detail: unknown) =>
  act(() => {
    window.dispatchEvent(new CustomEvent('drive-token-update', { detail }));
  });

describe('useMediaProxyUrl', () => {
  it('reads the stored token at mount and takes every refreshed one, ignoring empty ones', () => {
    setScrambledItem('google_access_token', 'first/+');
    const hook = renderHook(({ id }) => useMediaProxyUrl(id), { initialProps: { id: '1a_B-c' } });
    expect(hook.result.current).toBe(
      'http://media.localhost/media?fileId=1a_B-c&token=first%2F%2B',
    );
    token('');
    token(42);
    expect(hook.result.current).toMatch(/token=first/);
    token('second');
    expect(hook.result.current).toBe('http://media.localhost/media?fileId=1a_B-c&token=second');
    hook.rerender({ id: '' });
    expect(hook.result.current).toBeNull();
    const removed = vi.spyOn(window, 'removeEventListener');
    hook.unmount();
    expect(removed.mock.calls.map((c) => c[0])).toContain('drive-token-update');
  });

  it('builds an address with an empty token when none is stored', () => {
    const hook = renderHook(() => useMediaProxyUrl('x'));
    expect(hook.result.current).toBe('http://media.localhost/media?fileId=x&token=');
  });
});
