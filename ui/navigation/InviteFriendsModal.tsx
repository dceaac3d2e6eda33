import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { showToast } from '../core/windowEvents';
import { copyToClipboard } from '../core/sharedHelpers';
import { appStore, useAppStore } from '../core/store';
import { inviteCandidates, inviteLink } from './guildDialogs';
import { sendInvitation } from './invitation';
import { ModalFrame } from './ModalFrame';
import { initial, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';
import type { SetState } from './types';
import { VirtualRows } from './VirtualRows';

export interface InviteFriendsModalProps {
  inviteModalData: { guildId: string } | null;
  setInviteModalData: SetState<{ guildId: string } | null>;
}

export const INVITED_MS = 2000;
export const COPIED_MS = 1500;
/** A row: a 32-pixel avatar beside the button, 6 pixels above and below. */
const ROW_HEIGHT = 44;

/** The guild's invite link, and a list of friends to send it to directly. */
export function InviteFriendsModal({
  inviteModalData,
  setInviteModalData,
}: InviteFriendsModalProps) {
  const { t } = useTranslation();
  const guilds = useAppStore((s) => s.guilds);
  const allUsers = useAppStore((s) => s.allUsers);
  const username = useAppStore((s) => s.username);
  const [copied, setCopied] = useState(false);
  const [invited, setInvited] = useState<Record<string, boolean>>({});
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const sending = useRef(new Set<string>());
  // Every user is asked whether he is a friend: once per directory, not at every draw.
  const candidates = useMemo(() => inviteCandidates(allUsers, username), [allUsers, username]);
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const later = (ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  };

  if (!inviteModalData) return null;
  const { guildId } = inviteModalData;
  const link = inviteLink(guildId);
  const members = new Set(guilds[guildId]?.members ?? []);
  const close = () => setInviteModalData(null);
  const copy = async () => {
    await copyToClipboard(link);
    setCopied(true);
    later(COPIED_MS, () => setCopied(false));
  };
  const invite = async (name: string) => {
    if (invited[name] || sending.current.has(name)) return;
    sending.current.add(name);
    const { userAvatar } = appStore.getState();
    const sent = await sendInvitation(name, link, { username, userAvatar });
    sending.current.delete(name);
    if (!sent) {
      showToast(`❌ ${t('invite_modal.send_refused')}`);
      return;
    }
    showToast(t('invite_modal.sent_alert'));
    setInvited((m) => ({ ...m, [name]: true }));
    later(INVITED_MS, () => setInvited((m) => ({ ...m, [name]: false })));
  };

  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal invite-modal"
      overlayStyle={{ zIndex: 30000 }}
      panelStyle={{ width: 450, height: 480, display: 'flex', flexDirection: 'column' }}
      onClose={close}
    >
      <h2>{t('invite_modal.title')}</h2>
      <p style={{ color: '#b5bac1' }}>{t('invite_modal.desc')}</p>
      <div style={{ display: 'flex', gap: 8 }}>
        <input
          className="modal-text-input invite-link"
          readOnly
          value={copied ? t('invite_modal.copied_alert') : link}
          onClick={() => void copy()}
          style={
            copied
              ? {
                  textAlign: 'center',
                  fontWeight: 700,
                  color: 'var(--accent-color)',
                  borderColor: 'var(--accent-color)',
                }
              : undefined
          }
        />
        <button type="button" className="modal-btn-primary" onClick={() => void copy()}>
          {t('invite_modal.copy')}
        </button>
      </div>
      <div
        className="custom-green-scrollbar"
        style={{ flex: 1, overflowY: 'auto', margin: '12px 0' }}
      >
        {candidates.length === 0 && (
          <p style={{ color: '#949ba4' }}>{t('invite_modal.no_friends')}</p>
        )}
        <VirtualRows
          items={candidates}
          rowHeight={ROW_HEIGHT}
          getKey={(friend) => friend.username}
          render={(friend) => {
            const name = shownName(friend, friend.username);
            const state = invited[friend.username]
              ? 'invited'
              : members.has(friend.username)
                ? 'member'
                : 'invite';
            const look = {
              invited: { key: 'invite_modal.invited', background: '#4e5058' },
              member: { key: 'invite_modal.already_member_btn', background: '#4f545c' },
              invite: { key: 'invite_modal.invite', background: '#23a559' },
            }[state];
            return (
              <div
                className="invite-row"
                data-username={friend.username}
                style={{
                  display: 'flex',
                  alignItems: 'center',
                  gap: 10,
                  padding: '6px 0',
                  height: ROW_HEIGHT,
                  boxSizing: 'border-box',
                }}
              >
                <PersonAvatar avatar={friend.avatar} letter={initial(name)} size={32} />
                <span style={{ flex: 1 }}>{name}</span>
                <button
                  type="button"
                  className="modal-btn-primary invite-button"
                  data-state={state}
                  style={{
                    background: look.background,
                    cursor: state === 'invited' ? 'default' : 'pointer',
                  }}
                  onClick={() => void invite(friend.username)}
                >
                  {t(look.key)}
                </button>
              </div>
            );
          }}
        />
      </div>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
        <button type="button" className="modal-btn-cancel" onClick={close}>
          {t('invite_modal.close')}
        </button>
        <button
          type="button"
          className="modal-btn-primary"
          onClick={() => {
            void copyToClipboard(link);
            showToast(t('invite_modal.copied_toast'));
            close();
          }}
        >
          {t('invite_modal.copy_and_exit')}
        </button>
      </div>
    </ModalFrame>
  );
}
