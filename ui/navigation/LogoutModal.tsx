import { useTranslation } from 'react-i18next';
import { DANGER } from './looks';
import { ModalFrame } from './ModalFrame';
import type { SetState } from './types';

export interface LogoutModalProps {
  isLogoutModalOpen: boolean;
  setIsLogoutModalOpen: SetState<boolean>;
  handleLogout: () => void;
}

/** Sign-out confirmation; there is no cancel button, the overlay and "✕" close it. */
export function LogoutModal({
  isLogoutModalOpen,
  setIsLogoutModalOpen,
  handleLogout,
}: LogoutModalProps) {
  const { t } = useTranslation();
  if (!isLogoutModalOpen) return null;
  return (
    <ModalFrame
      overlayClass="settings-overlay"
      panelClass="settings-modal server-modal logout-confirm-modal"
      onClose={() => setIsLogoutModalOpen(false)}
    >
      <h2>{t('logout_modal.title')}</h2>
      <p>{t('logout_modal.desc')}</p>
      <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <button
          type="button"
          className="modal-btn-primary confirm-danger"
          style={DANGER}
          onClick={handleLogout}
        >
          {t('logout_modal.confirm')}
        </button>
      </div>
    </ModalFrame>
  );
}
