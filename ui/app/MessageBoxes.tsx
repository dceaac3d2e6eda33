import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { acceptBox, cancelBox, MESSAGE_BOX_EVENT, type MessageBox } from '../core/messageBoxes';
import { useEscapeClose } from '../core/useEscapeClose';

/** The root's alert, confirmation and prompt boxes: one at a time, in the order asked. */
export default function MessageBoxes() {
  const [queue, setQueue] = useState<{ box: MessageBox; serial: number }[]>([]);
  const serial = useRef(0);
  useEffect(() => {
    const onAsk = (event: Event) => {
      event.preventDefault();
      const box = (event as CustomEvent<MessageBox>).detail;
      setQueue((q) => [...q, { box, serial: ++serial.current }]);
    };
    window.addEventListener(MESSAGE_BOX_EVENT, onAsk);
    return () => window.removeEventListener(MESSAGE_BOX_EVENT, onAsk);
  }, []);
  const first = queue[0];
  if (!first) return null;
  return (
    <MessageBoxView
      key={first.serial}
      box={first.box}
      onDone={() => setQueue((q) => q.filter((entry) => entry !== first))}
    />
  );
}

const FOCUSABLE = 'input, button';

function MessageBoxView({ box, onDone }: { box: MessageBox; onDone: () => void }) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState(box.kind === 'prompt' ? box.defaultValue : '');
  const panel = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const ok = useRef<HTMLButtonElement>(null);

  // The box takes the focus and gives it back to whatever had it once answered.
  useLayoutEffect(() => {
    const before = document.activeElement;
    if (input.current) {
      input.current.focus();
      input.current.select();
    } else {
      ok.current?.focus();
    }
    return () => {
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, []);

  const cancel = () => {
    cancelBox(box);
    onDone();
  };
  const accept = () => {
    acceptBox(box, typed);
    onDone();
  };
  useEscapeClose(cancel);

  // Tab stays inside the box, as with the web view's own boxes.
  const keepFocusInside = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = (at + (e.shiftKey ? -1 : 1) + items.length) % items.length;
    e.preventDefault();
    items[next]?.focus();
  };

  return (
    <div className="settings-overlay message-box-overlay">
      <div
        ref={panel}
        className="settings-modal server-modal message-box"
        role="alertdialog"
        aria-modal="true"
        aria-describedby="message-box-text"
        data-kind={box.kind}
        onKeyDown={keepFocusInside}
      >
        <p id="message-box-text" className="message-box-text">
          {box.text}
        </p>
        {box.kind === 'prompt' && (
          <input
            ref={input}
            className="modal-text-input message-box-input"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') accept();
            }}
          />
        )}
        <div className="message-box-buttons">
          {box.kind !== 'alert' && (
            <button type="button" className="modal-btn-cancel message-box-cancel" onClick={cancel}>
              {t('chat_area.cancel')}
            </button>
          )}
          <button
            type="button"
            ref={ok}
            className="modal-btn-primary message-box-ok"
            onClick={accept}
          >
            {t('common.ok')}
          </button>
        </div>
      </div>
    </div>
  );
}
