import type { CSSProperties, ReactNode } from 'react';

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

/** A centred panel over a full-window overlay: the overlay and "✕" close it, Escape does not. */
export function ModalFrame({
  overlayClass,
  panelClass,
  onClose,
  onAnyClick,
  panelStyle,
  overlayStyle,
  children,
}: ModalFrameProps) {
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
