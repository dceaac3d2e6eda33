import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FORCE_CLOSE_MENUS_EVENT } from '../core/windowEvents';
import { DM_GUILD_ID } from '../core/records';
import { useAppStore, appStore } from '../core/store';
import { choiceCount, menuItems, targetName, usageFigure, usageText } from './targetCloud';
import { effectiveTarget } from './uploadRules';
import { dropSessionBytes, useUploadState } from './uploadState';

/** The line under the composer naming the drive of the next upload, with its menu of drives. */
export default function TargetCloudLine() {
  const { t } = useTranslation();
  const username = useAppStore((s) => s.username);
  const activeGuildId = useAppStore((s) => s.activeGuildId);
  const allUsers = useAppStore((s) => s.allUsers);
  const guilds = useAppStore((s) => s.guilds);
  const targetCloudDM = useAppStore((s) => s.targetCloudDM);
  const targetCloudGuilds = useAppStore((s) => s.targetCloudGuilds);
  const uploading = useUploadState((s) => s.uploading);
  const bytesSent = useUploadState((s) => s.bytesSent);
  const sizeWarning = useUploadState((s) => s.sizeWarning);
  const sessionBytes = useUploadState((s) => s.sessionBytes);
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLDivElement>(null);
  const lastUsage = useRef(new Map<string, number>());

  const state = { username, activeGuildId, allUsers, guilds };
  const target = effectiveTarget({ username, activeGuildId, targetCloudDM, targetCloudGuilds });

  // A changed server figure includes the uploads counted so far: they are dropped.
  useEffect(() => {
    const figure = usageFigure(target, { username, activeGuildId, allUsers, guilds });
    const seen = lastUsage.current.get(target);
    if (seen !== undefined && seen !== figure) dropSessionBytes(target);
    lastUsage.current.set(target, figure);
  }, [allUsers, activeGuildId, target, username, guilds]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const at = e.target as Node;
      if (menu.current?.contains(at) || trigger.current?.contains(at)) return;
      setOpen(false);
    };
    const close = () => setOpen(false);
    document.addEventListener('mousedown', onDown);
    window.addEventListener(FORCE_CLOSE_MENUS_EVENT, close);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener(FORCE_CLOSE_MENUS_EVENT, close);
    };
  }, [open]);

  const several = choiceCount(state) > 1;
  const added = (sessionBytes[target] ?? 0) + (uploading ? bytesSent : 0);
  const choose = (next: string) => {
    const s = appStore.getState();
    if (activeGuildId === DM_GUILD_ID) s.setTargetCloudDM(next);
    else s.setTargetCloudGuild(activeGuildId, next);
    setOpen(false);
  };

  return (
    <div
      className="target-cloud-line"
      style={{
        position: 'relative',
        textAlign: 'center',
        fontSize: 11,
        color: '#dbdee1',
        marginTop: -15,
        marginBottom: 10,
      }}
    >
      {open && (
        <div
          ref={menu}
          className="cloud-menu"
          style={{
            position: 'absolute',
            bottom: 25,
            left: '50%',
            transform: 'translateX(-50%)',
            background: '#2b2d31',
            border: '1px solid #1e1f22',
            borderRadius: 8,
            padding: 8,
            minWidth: 200,
            boxShadow: '0 8px 16px rgba(0, 0, 0, 0.24)',
            zIndex: 100,
            textAlign: 'left',
          }}
        >
          <div style={{ fontWeight: 700, marginBottom: 6 }}>
            {t('chat_area.select_target_cloud')}
          </div>
          <div className="cloud-menu-items-container" style={{ maxHeight: 250, overflowY: 'auto' }}>
            {menuItems(state, t).map((item) => (
              <div
                key={item.target}
                className={`cloud-menu-item${item.target === target ? ' active' : ''}`}
                onClick={() => choose(item.target)}
              >
                {item.text}
              </div>
            ))}
          </div>
        </div>
      )}
      <div
        ref={trigger}
        className="cloud-menu-trigger"
        style={{ display: 'inline-flex', gap: 0, cursor: several ? 'pointer' : 'default' }}
        onClick={() => {
          if (several) setOpen((o) => !o);
        }}
      >
        {t('chat_area.active_cloud')}&nbsp;<strong>{targetName(target, state, t)}</strong>
        {several && (
          <span
            style={{
              fontSize: 10,
              marginLeft: 4,
              display: 'inline-block',
              transition: 'transform 0.3s',
              transform: open ? 'rotate(180deg)' : 'none',
            }}
          >
            ▼
          </span>
        )}
      </div>
      {sizeWarning ? (
        <div
          className="size-warning"
          style={{ color: '#f23f43', fontWeight: 700, fontSize: 11, marginTop: 2 }}
        >
          ⚠️ {sizeWarning}
        </div>
      ) : (
        <span className="cloud-usage">
          {usageText(target, state, added, uploading, bytesSent, t)}
        </span>
      )}
    </div>
  );
}
