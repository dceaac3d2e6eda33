import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { avatarView, type ChatUser } from '../core/records';
import { socket } from '../core/socket';
import { friendsSinceText, generatedAvatarUrl } from './guildDialogs';
import { DANGER } from './looks';
import { DialogFooter, ModalFrame } from './ModalFrame';
import { initial } from './names';
import type { FriendRef, SetState } from './types';
import { cleanName } from '../core/userText';

export interface RemoveFriendModalProps {
  friendToRemove: FriendRef | null;
  setFriendToRemove: SetState<FriendRef | null>;
  myFriendsSince: Record<string, number | string> | undefined;
}

const DOT: Record<string, string> = { online: '#23a559', away: '#f0b232', dnd: '#f23f42' };
const FACE_SIZE = 80;

/**
 * The friend's picture: an emoji avatar as text; an image avatar as it is, else the generated
 * picture of the name, over the name's first letter, which shows when the image fails.
 */
function FriendFace({ avatar, name }: { avatar: string | undefined; name: string }) {
  const view = avatarView(avatar, name);
  const src =
    view.kind === 'image' ? view.src : view.kind === 'letter' ? generatedAvatarUrl(name) : null;
  const [failed, setFailed] = useState<string | null>(null);
  return (
    <div
      className="person-avatar fallback-avatar remove-friend-face"
      style={{ width: FACE_SIZE, height: FACE_SIZE, fontSize: 36 }}
    >
      {view.kind === 'emoji' ? view.text : initial(name)}
      {src && failed !== src && (
        <img
          className="person-avatar-img remove-friend-avatar"
          src={src}
          alt=""
          referrerPolicy="no-referrer"
          onError={() => setFailed(src)}
        />
      )}
    </div>
  );
}

/** The confirmation before a friendship ends (or a request is rejected). */
export function RemoveFriendModal({
  friendToRemove,
  setFriendToRemove,
  myFriendsSince,
}: RemoveFriendModalProps) {
  const { t, i18n } = useTranslation();
  if (!friendToRemove) return null;
  const friend = friendToRemove as Partial<ChatUser> & { username: string };
  const shown = cleanName(friend.nickname || friend.username);
  const since = friendsSinceText(myFriendsSince?.[friend.username], i18n.language);
  const close = () => setFriendToRemove(null);
  return (
    <ModalFrame
      overlayClass="modal-overlay"
      panelClass="modal-content remove-friend-modal"
      onClose={close}
    >
      <h2>{t('friends.remove_friend_title')}</h2>
      <div style={{ display: 'flex', alignItems: 'center', gap: 16, margin: '16px 0' }}>
        <div style={{ position: 'relative' }}>
          <FriendFace avatar={friend.avatar} name={shown} />
          <span
            style={{
              position: 'absolute',
              right: 2,
              bottom: 2,
              width: 20,
              height: 20,
              borderRadius: '50%',
              border: '3px solid #313338',
              background: DOT[friend.status ?? ''] ?? '#80848e',
            }}
          />
        </div>
        <div>
          <div style={{ fontSize: 20, fontWeight: 700 }}>{shown}</div>
          {friend.nickname && <div style={{ color: '#b5bac1' }}>{friend.username}</div>}
        </div>
      </div>
      <div style={{ padding: 12, borderRadius: 8, background: '#2b2d31' }}>
        <div style={{ color: '#b5bac1', fontSize: 12, fontWeight: 700 }}>
          {t('friends.friends_since')}
        </div>
        <div className="friends-since">{since ?? t('friends.no_data')}</div>
      </div>
      <p>{t('friends.remove_friend_confirm_text')}</p>
      <DialogFooter onCancel={close}>
        <button
          type="button"
          className="modal-btn-primary confirm-danger"
          style={DANGER}
          onClick={() => {
            socket.emit('remove-friend', { targetUsername: friend.username });
            close();
          }}
        >
          {t('friends.remove_friend')}
        </button>
      </DialogFooter>
    </ModalFrame>
  );
}
