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
  return (
    <>
      <div className="settings-section-header">{t('settings.windows.header')}</div>
      <ToggleRow
        id="toggle-autostart"
        title={t('settings.windows.autostart')}
        description={t('settings.windows.autostart_desc')}
        on={autostart}
        onToggle={p.toggleAutostart}
      />
      {/* Starting minimised only means something for a start by the system. */}
      <ToggleRow
        id="toggle-start-minimized"
        title={t('settings.windows.start_minimized')}
        description={t('settings.windows.start_minimized_desc')}
        on={startMinimized}
        onToggle={p.toggleStartMinimized}
        disabled={!autostart}
      />
      <ToggleRow
        id="toggle-min-to-tray"
        title={t('settings.windows.min_to_tray')}
        description={t('settings.windows.min_to_tray_desc')}
        on={minToTray}
        onToggle={p.toggleMinToTray}
      />
    </>
  );
}
