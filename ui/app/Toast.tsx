import { useEffect, useRef, useState } from 'react';
import { SHOW_TOAST_EVENT } from '../core/windowEvents';
import { TOAST_EXIT_MS, TOAST_VISIBLE_MS, toastView, type ToastView } from './toasts';

interface Shown extends ToastView {
  exiting: boolean;
  /** Restarts the countdown bar for every new text. */
  serial: number;
}

/**
 * The one toast. A single pending timer covers both stages (standing, then leaving), so a toast
 * that arrives while the previous one leaves is never removed by the old toast's timer.
 */
export default function Toast() {
  const [toast, setToast] = useState<Shown | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const serial = useRef(0);

  useEffect(() => {
    const onShow = (event: Event) => {
      const view = toastView((event as CustomEvent<unknown>).detail);
      if (!view) return;
      clearTimeout(timer.current);
      setToast({ ...view, exiting: false, serial: ++serial.current });
      timer.current = setTimeout(() => {
        setToast((t) => (t ? { ...t, exiting: true } : t));
        timer.current = setTimeout(() => setToast(null), TOAST_EXIT_MS);
      }, TOAST_VISIBLE_MS);
    };
    window.addEventListener(SHOW_TOAST_EVENT, onShow);
    return () => {
      window.removeEventListener(SHOW_TOAST_EVENT, onShow);
      clearTimeout(timer.current);
    };
  }, []);

  if (!toast) return null;
  const classes = ['global-toast'];
  if (toast.isError) classes.push('toast-error');
  if (toast.exiting) classes.push('toast-exit');
  return (
    <div className={classes.join(' ')} role="status">
      <span className="global-toast-text">{toast.text}</span>
      {toast.progress !== null ? (
        <div className="global-toast-real-progress" style={{ width: `${toast.progress}%` }} />
      ) : (
        <div className="global-toast-progress" key={toast.serial} />
      )}
    </div>
  );
}
