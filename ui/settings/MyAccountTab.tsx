import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { characters } from '../core/records';
import { formatTimestampToken, idToTimestamp } from '../core/sharedHelpers';
import type { ChatSocket } from '../core/socket';
import { useAppStore } from '../core/store';

export const NICKNAME_MIN = 3;
export const NICKNAME_MAX = 24;

export function MyAccountTab({ socket }: { socket: ChatSocket }) {
  const { t } = useTranslation();
  const username = useAppStore((s) => s.username);
  const myId = useAppStore((s) => s.myId);
  const nickname = useAppStore((s) => s.nickname);
  const setNickname = useAppStore((s) => s.setNickname);
  const setEditing = useAppStore((s) => s.setIsEditingNickname);
  // A field removed while focused gets no blur.
  useEffect(() => () => setEditing(false), [setEditing]);
  const trimmed = nickname.trim();
  const canSend = characters(trimmed).length >= NICKNAME_MIN;
  const send = () => {
    if (canSend) socket.emit('update-nickname', { nickname: trimmed });
  };
  // The user id carries the time; a user name of digits would read as a time around 1970.
  const registered = username ? idToTimestamp(myId) : 0;

  return (
    <>
      <label className="settings-section-header" htmlFor="settings-nickname">
        {t('settings.my_account.nickname')}
      </label>
      <div style={{ display: 'flex', gap: 8 }}>
        <input
          id="settings-nickname"
          className="settings-nickname-input"
          placeholder={t('settings.my_account.nickname_placeholder')}
          maxLength={NICKNAME_MAX}
          value={nickname}
          onChange={(e) => setNickname(e.target.value)}
          onFocus={() => setEditing(true)}
          onBlur={() => setEditing(false)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || !canSend) return;
            send();
            e.currentTarget.blur();
          }}
        />
        <button
          type="button"
          disabled={!canSend}
          onClick={send}
          style={{
            flexShrink: 0,
            padding: '0 16px',
            border: 'none',
            borderRadius: 4,
            background: canSend ? 'var(--accent-color)' : '#4e5058',
            color: '#ffffff',
            cursor: canSend ? 'pointer' : 'not-allowed',
          }}
        >
          {t('settings.my_account.save_changes')}
        </button>
      </div>
      <div className="settings-section-header">{t('settings.my_account.account_info')}</div>
      <div>
        {t('settings.my_account.registered_at')}{' '}
        <span data-testid="registered-at">
          {registered > 0
            ? formatTimestampToken(Math.floor(registered / 1000), 'f')
            : t('settings.my_account.no_data')}
        </span>
      </div>
      <div>
        {t('settings.my_account.system_id')}{' '}
        <span style={{ fontFamily: 'monospace' }}>{username}</span>
      </div>
    </>
  );
}
