import { memo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke, isHost } from '../core/host';
import { promptDialog } from '../core/messageBoxes';
import { useAppStore } from '../core/store';
import { useHostEvent } from './useHostEvent';

export const CUSTOM_OPACITY_EVENT = 'request-custom-opacity';
const MAX_OPACITY_PERCENT = 90;

function LineIcon({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

function windowCommand(command: 'minimize' | 'toggle_maximize' | 'close') {
  if (!isHost()) return;
  invoke(`plugin:window|${command}`).catch((error) =>
    console.error(`plugin:window|${command} error:`, error),
  );
}

/** The percent a prompt's answer asks for, or null for a cancel or a text without a number. */
export function opacityFromAnswer(answer: string | null): number | null {
  if (answer === null) return null;
  const value = parseFloat(answer);
  if (!Number.isFinite(value)) return null;
  return Math.min(MAX_OPACITY_PERCENT, Math.max(0, Math.round(value)));
}

interface NavButtonProps {
  enabled: boolean;
  tooltip: string;
  onClick: () => void;
  children: ReactNode;
}

function NavButton({ enabled, tooltip, onClick, children }: NavButtonProps) {
  return (
    <button
      type="button"
      className={enabled ? 'nav-btn' : 'nav-btn disabled'}
      onClick={enabled ? onClick : undefined}
      aria-disabled={!enabled}
      aria-label={tooltip}
      {...(enabled ? { 'data-tooltip': tooltip, 'data-position': 'bottom' } : {})}
      style={{ opacity: enabled ? 1 : 0.4, cursor: enabled ? 'pointer' : 'default' }}
    >
      {children}
    </button>
  );
}

/**
 * The frameless window's own title bar: history, reload, emblem and the window buttons. It takes
 * nothing from the root, so the root's redraws (a directory update) pass it by.
 */
export default memo(function TitleBar() {
  const { t } = useTranslation();
  const canGoBack = useAppStore((s) => s.historyIndex > 0);
  const canGoForward = useAppStore((s) => s.historyIndex < s.historyStack.length - 1);
  const goBack = useAppStore((s) => s.goBack);
  const goForward = useAppStore((s) => s.goForward);

  useHostEvent(CUSTOM_OPACITY_EVENT, async () => {
    const percent = opacityFromAnswer(
      await promptDialog('Podaj wartość przezroczystości w procentach (0-90):', '0'),
    );
    if (percent === null) return;
    invoke('set_window_opacity_level', { percent }).catch((error) =>
      console.error('set_window_opacity_level error:', error),
    );
  });

  return (
    <header id="titlebar" className="custom-titlebar" data-kolvane-drag-region="">
      <div className="titlebar-nav">
        <NavButton enabled={canGoBack} tooltip={t('nav.back')} onClick={goBack}>
          <LineIcon size={16}>
            <path d="m15 18-6-6 6-6" />
          </LineIcon>
        </NavButton>
        <NavButton enabled tooltip={t('nav.refresh')} onClick={() => window.location.reload()}>
          <LineIcon size={16}>
            <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
            <path d="M3 3v5h5" />
          </LineIcon>
        </NavButton>
        <NavButton enabled={canGoForward} tooltip={t('nav.forward')} onClick={goForward}>
          <LineIcon size={16}>
            <path d="m9 18 6-6-6-6" />
          </LineIcon>
        </NavButton>
      </div>
      <div className="titlebar-center">
        <img src="/kolvane-logo.png" alt="Kolvane" className="titlebar-logo" draggable={false} />
        <span className="titlebar-title">Kolvane</span>
      </div>
      <div className="titlebar-sys">
        <button type="button" className="sys-btn" onClick={() => windowCommand('minimize')}>
          <LineIcon size={14}>
            <path d="M5 12h14" />
          </LineIcon>
        </button>
        <button type="button" className="sys-btn" onClick={() => windowCommand('toggle_maximize')}>
          <LineIcon size={14}>
            <rect x="5" y="5" width="14" height="14" rx="2" />
          </LineIcon>
        </button>
        <button type="button" className="sys-btn close" onClick={() => windowCommand('close')}>
          <LineIcon size={14}>
            <path d="M18 6 6 18M6 6l12 12" />
          </LineIcon>
        </button>
      </div>
    </header>
  );
});
