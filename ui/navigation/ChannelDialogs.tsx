import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { confirmDialog } from '../core/messageBoxes';
import { IconHash, IconSpeaker, IconTrash } from '../resources/icons';
import { DialogFooter, ModalFrame } from './ModalFrame';

export type ChannelType = 'text' | 'voice';
const PLACEHOLDER = 'nowy-kanał';

const label = {
  display: 'block',
  margin: '16px 0 8px',
  color: '#b5bac1',
  fontSize: 12,
  fontWeight: 700,
};

export interface CreateChannelDialogProps {
  type: ChannelType;
  setType: (type: ChannelType) => void;
  name: string;
  setName: (name: string) => void;
  onCreate: (name: string, type: ChannelType) => void;
  onClose: () => void;
}

/** The owner's new-channel dialog; its name survives a cancel and is emptied by a creation. */
export function CreateChannelDialog({
  type,
  setType,
  name,
  setName,
  onCreate,
  onClose,
}: CreateChannelDialogProps) {
  const { t } = useTranslation();
  const trimmed = name.trim();
  const submit = () => {
    if (!trimmed) return;
    onCreate(trimmed, type);
    setName('');
    onClose();
  };
  const choices: [ChannelType, typeof IconHash, string][] = [
    ['text', IconHash, 'text_channel'],
    ['voice', IconSpeaker, 'voice_channel'],
  ];
  const TypeIcon = type === 'voice' ? IconSpeaker : IconHash;
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal"
      onClose={onClose}
    >
      <h2>{t('sidebar.create_channel_modal.title')}</h2>
      <span style={label}>{t('sidebar.create_channel_modal.channel_type')}</span>
      {choices.map(([value, Icon, key]) => (
        <div
          key={value}
          className={`modal-dropdown-trigger${type === value ? ' active' : ''}`}
          data-type={value}
          style={{ marginBottom: 8 }}
          onClick={() => setType(value)}
        >
          <Icon size={20} />
          <div style={{ flex: 1, marginLeft: 10 }}>
            <div>{t(`sidebar.create_channel_modal.${key}`)}</div>
            <div style={{ color: '#949ba4', fontSize: 12 }}>
              {t(`sidebar.create_channel_modal.${key}_desc`)}
            </div>
          </div>
        </div>
      ))}
      <span style={label}>{t('sidebar.create_channel_modal.channel_name')}</span>
      <div style={{ position: 'relative', display: 'flex', alignItems: 'center', gap: 6 }}>
        <TypeIcon size={16} />
        <input
          className="modal-text-input"
          autoFocus
          value={name}
          placeholder={PLACEHOLDER}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && submit()}
        />
      </div>
      <DialogFooter onCancel={onClose} style={{ marginTop: 20 }}>
        <button
          type="button"
          className="modal-btn-primary"
          disabled={!trimmed}
          style={trimmed ? undefined : { background: '#4e5058' }}
          onClick={submit}
        >
          {t('sidebar.create_channel_modal.submit')}
        </button>
      </DialogFooter>
    </ModalFrame>
  );
}

export interface EditChannelDialogProps {
  channel: { id: string; name: string };
  onSave: (channelId: string, name: string, deleteChannel?: boolean) => void;
  onClose: () => void;
}

/** Rename, or delete behind a confirmation. */
export function EditChannelDialog({ channel, onSave, onClose }: EditChannelDialogProps) {
  const { t } = useTranslation();
  const [name, setName] = useState(channel.name);
  const trimmed = name.trim();
  const save = () => {
    if (!trimmed) return;
    onSave(channel.id, trimmed);
    onClose();
  };
  const remove = async () => {
    if (!(await confirmDialog(t('sidebar.edit_channel_modal.delete_confirm')))) return;
    onSave(channel.id, name, true);
    onClose();
  };
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal"
      onClose={onClose}
    >
      <h2>{t('sidebar.edit_channel_modal.title')}</h2>
      <span style={label}>{t('sidebar.edit_channel_modal.channel_name')}</span>
      <input
        className="modal-text-input"
        autoFocus
        value={name}
        placeholder={PLACEHOLDER}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && save()}
      />
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginTop: 20 }}>
        <button
          type="button"
          className="modal-btn-cancel delete-channel-button"
          style={{ display: 'flex', alignItems: 'center', gap: 6, color: '#f23f43' }}
          onClick={() => void remove()}
        >
          <IconTrash size={16} />
          {t('sidebar.edit_channel_modal.delete_channel')}
        </button>
        <button
          type="button"
          className="modal-btn-primary"
          style={{ marginLeft: 'auto', ...(trimmed ? {} : { background: '#4e5058' }) }}
          disabled={!trimmed}
          onClick={save}
        >
          {t('sidebar.edit_channel_modal.save')}
        </button>
      </div>
    </ModalFrame>
  );
}
