import type { CSSProperties, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useEscapeClose } from '../core/useEscapeClose';

export interface ModalFrameProps {
  overlayClass: string;
  panelClass: string;
  onClose: () => void;
  /** Runs before anything else on any click inside the panel or on the overlay. */
  onAnyClick?: () => void;
  panelStyle?: CSSProperties;
  overlayStyle?: CSSProperties;
  children: ReactNode;
}

/** A centred panel over a full-window overlay: the overlay, "✕" and Escape close it. */
export function ModalFrame({
  overlayClass,
  panelClass,
  onClose,
  onAnyClick,
  panelStyle,
  overlayStyle,
  children,
}: ModalFrameProps) {
  useEscapeClose(onClose);
  return (
    <div
      className={overlayClass}
      style={overlayStyle}
      onClick={() => {
        onAnyClick?.();
        onClose();
      }}
    >
      <div
        className={panelClass}
        style={panelStyle}
        role="dialog"
        onClick={(e) => {
          e.stopPropagation();
          onAnyClick?.();
        }}
      >
        <button type="button" className="close-modal-btn" aria-label="✕" onClick={onClose}>
          ✕
        </button>
        {children}
      </div>
    </div>
  );
}

/** A dialog's button row: "Cancel" (when it closes the dialog) before the dialog's own buttons. */
export function DialogFooter({
  onCancel,
  children,
  style,
}: {
  onCancel?: () => void;
  children?: ReactNode;
  style?: CSSProperties;
}) {
  const { t } = useTranslation();
  return (
    <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, ...style }}>
      {onCancel && (
        <button type="button" className="modal-btn-cancel" onClick={onCancel}>
          {t('chat_area.cancel')}
        </button>
      )}
      {children}
    </div>
  );
}
