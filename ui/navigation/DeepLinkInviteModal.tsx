import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { alertDialog } from '../core/messageBoxes';
import { avatarView, type GuildPreview } from '../core/records';
import { driveThumbnailUrl, formatTimestampToken, idToTimestamp } from '../core/sharedHelpers';
import { socket } from '../core/socket';
import { useAppStore } from '../core/store';
import { cleanName } from '../core/userText';
import { GuildTells, guildTells } from '../render';
import { DialogFooter, ModalFrame } from './ModalFrame';
import { initial } from './names';
import type { SetState } from './types';

export interface DeepLinkInviteModalProps {
  deepLinkInvite: string | null;
  setDeepLinkInvite: SetState<string | null>;
  handleSwitchToGuild: (guildId: string) => void;
}

interface PreviewState {
  guildId: string | null;
  loading: boolean;
  preview: GuildPreview | null;
  error: string | null;
}

const dot = (colour: string) => ({
  display: 'inline-block',
  width: 8,
  height: 8,
  marginRight: 6,
  borderRadius: '50%',
  background: colour,
});

/** The join prompt of a `kolvane://join/<guildId>` link: a preview, then join or open. */
export function DeepLinkInviteModal({
  deepLinkInvite,
  setDeepLinkInvite,
  handleSwitchToGuild,
}: DeepLinkInviteModalProps) {
  const { t } = useTranslation();
  const guilds = useAppStore((s) => s.guilds);
  const [state, setState] = useState<PreviewState>({
    guildId: null,
    loading: false,
    preview: null,
    error: null,
  });
  const [iconFailed, setIconFailed] = useState(false);
  // Each new link value starts afresh (loading, no preview, no error), and so does a late answer
  // about the previous link.
  if (state.guildId !== deepLinkInvite) {
    setState({ guildId: deepLinkInvite, loading: true, preview: null, error: null });
    setIconFailed(false);
  }

  useEffect(() => {
    if (!deepLinkInvite) return;
    const guildId = deepLinkInvite;
    // Removed by reference: removing by name would also silence invite cards awaiting answers.
    const onPreview = (preview: GuildPreview) => {
      if (String(preview?.id) === guildId)
        setState({ guildId, loading: false, preview, error: null });
    };
    const onError = (answer: { guildId: string; error: string }) => {
      if (String(answer?.guildId) === guildId) {
        setState({ guildId, loading: false, preview: null, error: String(answer.error ?? '') });
      }
    };
    socket.on('guild-preview', onPreview);
    socket.on('guild-preview-error', onError);
    socket.emit('get-guild-preview', { guildId });
    return () => {
      socket.off('guild-preview', onPreview);
      socket.off('guild-preview-error', onError);
    };
  }, [deepLinkInvite]);

  if (!deepLinkInvite) return null;
  const close = () => setDeepLinkInvite(null);
  const known = Boolean(guilds[deepLinkInvite]);
  const disabled = state.loading || state.error !== null || !state.preview;
  const act = () => {
    if (disabled) return;
    if (known) {
      handleSwitchToGuild(deepLinkInvite);
    } else {
      socket.emit('join-guild', { guildId: deepLinkInvite });
      void alertDialog(t('deeplink_invite_modal.request_sent'));
    }
    close();
  };

  const preview = state.preview;
  const view = preview ? avatarView(preview.icon, preview.name) : null;
  const created = preview ? idToTimestamp(preview.id) : 0;
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal"
      onClose={close}
    >
      <div className="deeplink-body" style={{ textAlign: 'center', padding: '8px 0 16px' }}>
        {state.loading ? (
          <p>{t('deeplink_invite_modal.loading')}</p>
        ) : state.error !== null ? (
          <>
            <h2 style={{ color: '#da373c' }}>{t('deeplink_invite_modal.not_found')}</h2>
            <p className="deeplink-error">{state.error}</p>
          </>
        ) : preview && view ? (
          <>
            <div
              style={{
                position: 'relative',
                width: 80,
                height: 80,
                margin: '0 auto 12px',
                borderRadius: 24,
                overflow: 'hidden',
                background: '#5865f2',
                display: 'flex',
                alignItems: 'center',
                justifyContent: 'center',
                fontSize: 36,
                color: '#ffffff',
              }}
            >
              {view.kind === 'emoji' ? view.text : initial(preview.name)}
              {view.kind === 'image' && !iconFailed && (
                <img
                  src={driveThumbnailUrl(view.src)}
                  alt=""
                  referrerPolicy="no-referrer"
                  onError={() => setIconFailed(true)}
                  style={{
                    position: 'absolute',
                    inset: 0,
                    width: '100%',
                    height: '100%',
                    objectFit: 'cover',
                  }}
                />
              )}
            </div>
            <h2 className="deeplink-guild-name">{cleanName(preview.name)}</h2>
            <div style={{ display: 'flex', justifyContent: 'center', marginBottom: 8 }}>
              <GuildTells {...guildTells(preview.id, preview.owner)} />
            </div>
            <div style={{ display: 'flex', justifyContent: 'center', gap: 16, color: '#b5bac1' }}>
              <span>
                <span style={dot('#23a559')} />
                {t('deeplink_invite_modal.active', { count: preview.activeCount ?? 0 })}
              </span>
              <span>
                <span style={dot('#80848e')} />
                {t('deeplink_invite_modal.inactive', { count: preview.inactiveCount ?? 0 })}
              </span>
            </div>
            {created > 0 && (
              <p style={{ color: '#949ba4', fontSize: 12 }}>
                {t('deeplink_invite_modal.created', {
                  date: formatTimestampToken(Math.floor(created / 1000), 'f'),
                })}
              </p>
            )}
          </>
        ) : null}
      </div>
      <DialogFooter onCancel={close}>
        <button
          type="button"
          className="modal-btn-primary deeplink-action"
          disabled={disabled}
          style={{ background: disabled ? '#4e5058' : '#23a559' }}
          onClick={act}
        >
          {t(known ? 'deeplink_invite_modal.go_to_guild' : 'deeplink_invite_modal.join')}
        </button>
      </DialogFooter>
    </ModalFrame>
  );
}
