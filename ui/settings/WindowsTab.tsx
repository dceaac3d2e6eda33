import { useTranslation } from 'react-i18next';
import { useAppStore } from '../core/store';
import { ToggleRow } from './Toggle';

export interface WindowsProps {
  toggleAutostart: () => void;
  toggleMinToTray: () => void;
  toggleStartMinimized: () => void;
}

export function WindowsTab(p: WindowsProps) {
  const { t } = useTranslation();
  const autostart = useAppStore((s) => s.isAutostartEnabled);
  const minToTray = useAppStore((s) => s.isMinToTrayEnabled);
  const startMinimized = useAppStore((s) => s.isStartMinimizedEnabled);
  const rows = [
    ['autostart', 'autostart', autostart, p.toggleAutostart, false],
    // Starting minimised only means something for a start by the system.
    ['start-minimized', 'start_minimized', startMinimized, p.toggleStartMinimized, !autostart],
    ['min-to-tray', 'min_to_tray', minToTray, p.toggleMinToTray, false],
  ] as const;
  return (
    <>
      <div className="settings-section-header">{t('settings.windows.header')}</div>
      {rows.map(([id, key, on, toggle, disabled]) => (
        <ToggleRow
          key={id}
          id={`toggle-${id}`}
          title={t(`settings.windows.${key}`)}
          description={t(`settings.windows.${key}_desc`)}
          on={on}
          onToggle={toggle}
          disabled={disabled}
        />
      ))}
    </>
  );
}
