import { useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChatSocket } from '../core/socket';
import { useAppStore } from '../core/store';
import { useEscapeClose } from '../core/useEscapeClose';
import { AppearanceTab, type AppearanceProps } from './AppearanceTab';
import DriveSharingTab from './DriveSharingTab';
import { LanguageTab } from './LanguageTab';
import { MyAccountTab } from './MyAccountTab';
import { SoundTab, type SoundProps } from './SoundTab';
import { SIDEBAR, TabIds, tabTitle } from './tabs';
import { UpdatesTab } from './UpdatesTab';
import type { UpdateStatus } from './updateStatus';
import { WindowsTab, type WindowsProps } from './WindowsTab';

export interface SettingsModalProps extends AppearanceProps, WindowsProps, SoundProps {
  socket: ChatSocket;
  handleCheckUpdate: () => void;
  updateStatus: UpdateStatus | null;
  updatesOff?: boolean;
  setIsLogoutModalOpen: (open: boolean) => void;
}

/** The settings window; drawn only while open, its tab and scroll places kept between openings. */
export function SettingsModal(p: SettingsModalProps) {
  const { t } = useTranslation();
  const isOpen = useAppStore((s) => s.isSettingsOpen);
  const activeTab = useAppStore((s) => s.activeSettingsTab);
  const setIsSettingsOpen = useAppStore((s) => s.setIsSettingsOpen);
  const setActiveSettingsTab = useAppStore((s) => s.setActiveSettingsTab);
  const content = useRef<HTMLDivElement>(null);
  const offsets = useRef(new Map<string, number>());

  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = offsets.current.get(activeTab) ?? 0;
  }, [activeTab, isOpen]);

  const close = () => setIsSettingsOpen(false);
  useEscapeClose(close, isOpen);
  if (!isOpen) return null;

  const body = () => {
    switch (activeTab) {
      case TabIds.appearance:
        return <AppearanceTab {...p} />;
      case TabIds.drive:
        return <DriveSharingTab />;
      case TabIds.sound:
        return <SoundTab {...p} />;
      case TabIds.language:
        return <LanguageTab />;
      case TabIds.windows:
        return <WindowsTab {...p} />;
      case TabIds.updates:
        return (
          <UpdatesTab
            handleCheckUpdate={p.handleCheckUpdate}
            updateStatus={p.updateStatus}
            updatesOff={p.updatesOff}
          />
        );
      case TabIds.notifications:
      case TabIds.chat:
        return <div className="settings-placeholder">{t('settings.placeholder')}</div>;
      default:
        return <MyAccountTab socket={p.socket} />;
    }
  };

  return (
    <div className="settings-overlay" onClick={close}>
      <div className="settings-modal" role="dialog" onClick={(e) => e.stopPropagation()}>
        <nav className="settings-sidebar">
          {SIDEBAR.map((entry, i) => {
            switch (entry.kind) {
              case 'header':
                return (
                  <div key={i} className="settings-section-header">
                    {t(entry.title)}
                  </div>
                );
              case 'divider':
                return <div key={i} className="settings-divider" />;
              case 'logout':
                return (
                  <div
                    key={i}
                    className="settings-tab logout-tab"
                    onClick={() => p.setIsLogoutModalOpen(true)}
                  >
                    {t(entry.title)}
                  </div>
                );
              default:
                return (
                  <div
                    key={entry.id}
                    data-tab={entry.id}
                    className={`settings-tab${entry.id === activeTab ? ' active' : ''}`}
                    onClick={() => setActiveSettingsTab(entry.id)}
                  >
                    {t(entry.title)}
                  </div>
                );
            }
          })}
        </nav>
        <div
          className="settings-content"
          ref={content}
          onScroll={(e) => offsets.current.set(activeTab, e.currentTarget.scrollTop)}
        >
          <button
            type="button"
            aria-label="close"
            onClick={close}
            style={{
              position: 'absolute',
              top: 16,
              right: 16,
              border: 'none',
              background: 'transparent',
              color: '#b5bac1',
              fontSize: 20,
              cursor: 'pointer',
            }}
          >
            ✕
          </button>
          <div className="settings-content-header">{t(tabTitle(activeTab))}</div>
          <div className="settings-content-body">{body()}</div>
        </div>
      </div>
    </div>
  );
}
