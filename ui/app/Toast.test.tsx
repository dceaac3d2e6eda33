import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showToast, SHOW_TOAST_EVENT } from '../core/windowEvents';
import Toast from './Toast';
import { toastView } from './toasts';

describe('toast texts', () => {
  it.each([
    ['Zapisano', { text: 'Zapisano', isError: false, progress: null }],
    ['❌ Nie wysłano', { text: '❌ Nie wysłano', isError: true, progress: null }],
    ['🚨 Uwaga', { text: '🚨 Uwaga', isError: true, progress: null }],
    ['Pobieranie w toku: 42%', { text: 'Pobieranie w toku: 42%', isError: false, progress: 42 }],
    [
      { message: 'Brak', type: 'error' },
      { text: 'Brak', isError: true, progress: null },
    ],
    [
      { text: '⚠️ x', message: 'y' },
      { text: '⚠️ x', isError: true, progress: null },
    ],
    [{}, { text: '', isError: false, progress: null }],
    [null, null],
    [undefined, null],
    [7, null],
  ])('%j', (detail, view) => expect(toastView(detail)).toEqual(view));
});

describe('the toast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const toast = (c: HTMLElement) => c.querySelector('.global-toast');

  it('stands 3 s, leaves for 300 ms, and a new one during the exit keeps its full time', () => {
    const { container } = render(<Toast />);
    act(() => showToast('first'));
    expect(toast(container)?.className).toBe('global-toast');
    act(() => vi.advanceTimersByTime(3000));
    expect(toast(container)?.className).toBe('global-toast toast-exit');

    act(() => vi.advanceTimersByTime(150));
    act(() => showToast({ text: '❌ second' }));
    expect(toast(container)?.className).toBe('global-toast toast-error');
    expect(toast(container)?.textContent).toBe('❌ second');
    // The first toast's removal time passes: the second stays.
    act(() => vi.advanceTimersByTime(2999));
    expect(toast(container)?.className).toBe('global-toast toast-error');
    act(() => vi.advanceTimersByTime(1));
    expect(toast(container)?.classList.contains('toast-exit')).toBe(true);
    act(() => vi.advanceTimersByTime(300));
    expect(toast(container)).toBeNull();
  });

  it('a null detail changes nothing; markup in a text is shown as text', () => {
    const { container } = render(<Toast />);
    act(() => window.dispatchEvent(new CustomEvent(SHOW_TOAST_EVENT, { detail: null })));
    expect(toast(container)).toBeNull();
    act(() => showToast('<img src=x onerror=alert(1)> 42%'));
    expect(container.querySelector('img')).toBeNull();
    expect(toast(container)?.textContent).toBe('<img src=x onerror=alert(1)> 42%');
    const bar = container.querySelector<HTMLElement>('.global-toast-real-progress');
    expect(bar?.style.width).toBe('42%');
    expect(container.querySelector('.global-toast-progress')).toBeNull();
  });
});
