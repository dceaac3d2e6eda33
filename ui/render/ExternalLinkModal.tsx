import type { CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../core/host';
import { useEscapeClose } from '../core/useEscapeClose';
import { displayAddress } from './addressDisplay';

const OVERLAY: CSSProperties = { zIndex: 35000 };
const PANEL: CSSProperties = {
  position: 'relative',
  width: 450,
  height: 'auto',
  border: '1px solid var(--accent-color)',
  background: '#313338',
  borderRadius: 8,
};
const CONTENT: CSSProperties = { padding: 32, textAlign: 'center' };
const ADDRESS: CSSProperties = {
  marginTop: 16,
  padding: 12,
  borderRadius: 4,
  border: '1px solid #2b2d31',
  background: '#1e1f22',
  color: '#00a8fc',
  fontSize: 13,
  textAlign: 'left',
  wordBreak: 'break-all',
  maxHeight: 100,
  overflowY: 'auto',
};
const FOOTER: CSSProperties = {
  display: 'flex',
  justifyContent: 'flex-end',
  padding: 16,
  background: '#2b2d31',
};

interface ExternalLinkModalProps {
  externalLinkToOpen: string | null | undefined;
  setExternalLinkToOpen: (url: string | null) => void;
}

/** Asks before a link from a message opens in the system's browser. */
export function ExternalLinkModal({
  externalLinkToOpen,
  setExternalLinkToOpen,
}: ExternalLinkModalProps) {
  const { t } = useTranslation();
  const close = () => setExternalLinkToOpen(null);
  useEscapeClose(close, externalLinkToOpen !== null);
  if (!externalLinkToOpen) return null;
  const open = () => {
    invoke('plugin:opener|open_url', { url: externalLinkToOpen }).catch((error: unknown) =>
      console.error('Nie udało się otworzyć linku', error),
    );
    close();
  };
  return (
    <div className="settings-overlay" style={OVERLAY} onClick={close}>
      <div
        className="settings-modal server-modal warning-modal"
        style={PANEL}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="settings-content" style={CONTENT}>
          <h2>{t('external_link_modal.title')}</h2>
          <p style={{ marginTop: 12 }}>{t('external_link_modal.desc')}</p>
          <div style={ADDRESS}>{displayAddress(externalLinkToOpen)}</div>
        </div>
        {/* After the content, which is positioned too, so the button stays on top. */}
        <button
          type="button"
          className="close-modal-btn"
          style={{ top: 16, right: 16 }}
          onClick={close}
        >
          ✕
        </button>
        <div style={FOOTER}>
          <button type="button" className="modal-btn-primary" onClick={open}>
            {t('external_link_modal.continue')}
          </button>
        </div>
      </div>
    </div>
  );
}
