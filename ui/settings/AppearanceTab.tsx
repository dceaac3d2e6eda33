import { useTranslation } from 'react-i18next';
import { useAppStore } from '../core/store';
import { ToggleRow } from './Toggle';

export interface AppearanceProps {
  animateChatGifs: boolean;
  setAnimateChatGifs: (on: boolean) => void;
  animateGuildGifs: boolean;
  setAnimateGuildGifs: (on: boolean) => void;
}

export function AppearanceTab(p: AppearanceProps) {
  const { t } = useTranslation();
  const autoBuffer = useAppStore((s) => s.autoBuffer);
  const hiresThumbnails = useAppStore((s) => s.hiresThumbnails);
  const setAutoBuffer = useAppStore((s) => s.setAutoBuffer);
  const setHiresThumbnails = useAppStore((s) => s.setHiresThumbnails);
  const rows = [
    ['gif_chat', p.animateChatGifs, () => p.setAnimateChatGifs(!p.animateChatGifs)],
    ['gif_guild', p.animateGuildGifs, () => p.setAnimateGuildGifs(!p.animateGuildGifs)],
    ['auto_buffer', autoBuffer, () => setAutoBuffer((on) => !on)],
    ['hires_thumbnails', hiresThumbnails, () => setHiresThumbnails((on) => !on)],
  ] as const;
  return (
    <>
      <div className="settings-section-header">{t('settings.appearance.header')}</div>
      {rows.map(([key, on, flip]) => (
        <ToggleRow
          key={key}
          title={t(`settings.appearance.${key}`)}
          description={t(`settings.appearance.${key}_desc`)}
          on={on}
          onToggle={flip}
        />
      ))}
    </>
  );
}
