import { useTranslation } from 'react-i18next';
import { SYSTEM_GUILD_ID } from '../core/records';
import { socket } from '../core/socket';
import { appStore } from '../core/store';
import { cleanName, isolate } from '../core/userText';
import { DANGER } from './looks';
import { DialogFooter, ModalFrame } from './ModalFrame';
import type { GuildRef, SetState } from './types';

interface ConfirmProps {
  guild: GuildRef | null;
  setGuild: SetState<GuildRef | null>;
  handleSwitchToGuild: (guildId: string) => void;
  event: 'delete-guild' | 'leave-guild';
  keys: 'guild_delete_modal' | 'guild_leave_modal';
}

function GuildConfirmModal({ guild, setGuild, handleSwitchToGuild, event, keys }: ConfirmProps) {
  const { t } = useTranslation();
  if (!guild) return null;
  const close = () => setGuild(null);
  const confirm = () => {
    socket.emit(event, { guildId: guild.id });
    if (appStore.getState().activeGuildId === guild.id) handleSwitchToGuild(SYSTEM_GUILD_ID);
    close();
  };
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal delete-modal"
      panelStyle={{ border: '1px solid #f23f43' }}
      onClose={close}
    >
      <h2>{t(`${keys}.title`)}</h2>
      <p>{t(`${keys}.desc`, { name: isolate(cleanName(guild.name)) })}</p>
      <DialogFooter onCancel={close}>
        <button
          type="button"
          className="modal-btn-primary confirm-danger"
          style={DANGER}
          onClick={confirm}
        >
          {t(`${keys}.confirm`)}
        </button>
      </DialogFooter>
    </ModalFrame>
  );
}

export interface DeleteGuildModalProps {
  guildToDelete: GuildRef | null;
  setGuildToDelete: SetState<GuildRef | null>;
  handleSwitchToGuild: (guildId: string) => void;
}

export function DeleteGuildModal({
  guildToDelete,
  setGuildToDelete,
  handleSwitchToGuild,
}: DeleteGuildModalProps) {
  return (
    <GuildConfirmModal
      guild={guildToDelete}
      setGuild={setGuildToDelete}
      handleSwitchToGuild={handleSwitchToGuild}
      event="delete-guild"
      keys="guild_delete_modal"
    />
  );
}

export interface LeaveGuildModalProps {
  guildToLeave: GuildRef | null;
  setGuildToLeave: SetState<GuildRef | null>;
  handleSwitchToGuild: (guildId: string) => void;
}

export function LeaveGuildModal({
  guildToLeave,
  setGuildToLeave,
  handleSwitchToGuild,
}: LeaveGuildModalProps) {
  return (
    <GuildConfirmModal
      guild={guildToLeave}
      setGuild={setGuildToLeave}
      handleSwitchToGuild={handleSwitchToGuild}
      event="leave-guild"
      keys="guild_leave_modal"
    />
  );
}
