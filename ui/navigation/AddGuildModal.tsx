import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { alertDialog } from '../core/messageBoxes';
import { avatarView } from '../core/records';
import { socket } from '../core/socket';
import { appStore } from '../core/store';
import { quickEmojis } from '../resources/quickEmojis';
import { atGuildLimit } from './guildDialogs';
import { iconFromFile } from './guildIcon';
import { DISABLED_GREY } from './looks';
import { DialogFooter, ModalFrame } from './ModalFrame';
import type { SetState } from './types';

export const ICON_ERROR_LOG = 'Błąd przetwarzania awatara:';

export interface AddGuildModalProps {
  isAddServerModalOpen: boolean;
  setIsAddServerModalOpen: SetState<boolean>;
  setShowGuildLimitModal: SetState<boolean>;
}

const label = {
  display: 'block',
  margin: '16px 0 8px',
  color: '#b5bac1',
  fontSize: 12,
  fontWeight: 700,
};

/** Create a guild: a name and an icon (an image, a GIF or a quick emoji). */
export function AddGuildModal({
  isAddServerModalOpen,
  setIsAddServerModalOpen,
  setShowGuildLimitModal,
}: AddGuildModalProps) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [icon, setIcon] = useState('');
  const [creating, setCreating] = useState(false);
  const [compressing, setCompressing] = useState(false);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const emojiButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!emojiOpen) return;
    const close = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!panel.current?.contains(target) && !emojiButton.current?.contains(target))
        setEmojiOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [emojiOpen]);

  if (!isAddServerModalOpen) return null;
  const close = () => setIsAddServerModalOpen(false);
  const blocked = !name.trim() || creating || compressing;

  const chooseFile = async (file: File | undefined) => {
    if (!file) return;
    setCompressing(true);
    try {
      setIcon(await iconFromFile(file));
    } catch (error) {
      console.error(ICON_ERROR_LOG, error);
      const message = error instanceof Error ? error.message : String(error);
      void alertDialog(t('add_server_modal.img_error') + message);
    } finally {
      setCompressing(false);
      if (picker.current) picker.current.value = '';
    }
  };

  const create = () => {
    if (blocked) return;
    const { username, guilds } = appStore.getState();
    if (atGuildLimit(guilds, username)) {
      setShowGuildLimitModal(true);
      return;
    }
    setCreating(true);
    socket.emit('create-guild', { name, icon });
    setName('');
    setIcon('');
    setCreating(false);
    close();
  };

  const view = icon ? avatarView(icon, name) : null;
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal"
      onClose={close}
    >
      <h2>{t('add_server_modal.title')}</h2>
      <p style={{ color: '#b5bac1' }}>{t('add_server_modal.desc')}</p>
      <label style={label} htmlFor="add-guild-name">
        {t('add_server_modal.guild_name')}
      </label>
      <input
        id="add-guild-name"
        className="modal-text-input"
        value={name}
        placeholder={t('add_server_modal.guild_name')}
        onChange={(e) => setName(e.target.value)}
      />
      <span style={label}>{t('add_server_modal.guild_icon')}</span>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
        <label
          className="modal-btn-primary"
          style={compressing ? DISABLED_GREY : { cursor: 'pointer' }}
        >
          {t(compressing ? 'add_server_modal.compressing' : 'add_server_modal.upload_img')}
          <input
            ref={picker}
            type="file"
            accept="image/*"
            hidden
            disabled={compressing}
            onChange={(e) => void chooseFile(e.target.files?.[0])}
          />
        </label>
        <span style={{ color: '#949ba4', fontWeight: 700 }}>{t('add_server_modal.or')}</span>
        <button
          ref={emojiButton}
          type="button"
          className="modal-dropdown-trigger emoji-button"
          disabled={compressing}
          onClick={() => setEmojiOpen((o) => !o)}
        >
          {view?.kind === 'emoji' ? view.text : '😀'}
        </button>
      </div>
      {emojiOpen && (
        <div ref={panel} className="guild-emoji-panel">
          {quickEmojis.map((emoji, i) => (
            <button
              key={`${emoji}-${i}`}
              type="button"
              onClick={() => {
                setIcon(emoji);
                setEmojiOpen(false);
              }}
            >
              {emoji}
            </button>
          ))}
        </div>
      )}
      {view && (
        <div style={{ display: 'flex', alignItems: 'center', gap: 10, marginTop: 12 }}>
          <div
            className="guild-icon-preview"
            style={{
              width: 48,
              height: 48,
              borderRadius: '50%',
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
              fontSize: 24,
              background: view.kind === 'image' ? `center / cover url("${view.src}")` : '#313338',
            }}
          >
            {view.kind === 'emoji' ? view.text : null}
          </div>
          <span style={{ color: '#949ba4' }}>{t('add_server_modal.preview')}</span>
        </div>
      )}
      <DialogFooter onCancel={close} style={{ marginTop: 24 }}>
        <button
          type="button"
          className="modal-btn-primary create-guild-submit"
          disabled={blocked}
          style={blocked ? DISABLED_GREY : undefined}
          onClick={create}
        >
          {t(creating ? 'add_server_modal.creating' : 'add_server_modal.create')}
        </button>
      </DialogFooter>
    </ModalFrame>
  );
}

export interface GuildLimitModalProps {
  showGuildLimitModal: boolean;
  setShowGuildLimitModal: SetState<boolean>;
}

/** The owned-guild limit notice, above the create dialog. */
export function GuildLimitModal({
  showGuildLimitModal,
  setShowGuildLimitModal,
}: GuildLimitModalProps) {
  const { t } = useTranslation();
  if (!showGuildLimitModal) return null;
  const close = () => setShowGuildLimitModal(false);
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal limit-modal"
      overlayStyle={{ zIndex: 21000 }}
      panelStyle={{ width: 600 }}
      onClose={close}
    >
      <h2 style={{ color: '#f0b232' }}>{t('guild_limit_modal.title')}</h2>
      <p>{t('guild_limit_modal.desc1')}</p>
      <p>{t('guild_limit_modal.desc2')}</p>
      <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <button type="button" className="modal-btn-primary" onClick={close}>
          {t('guild_limit_modal.close')}
        </button>
      </div>
    </ModalFrame>
  );
}
