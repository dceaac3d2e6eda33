import { useTranslation } from 'react-i18next';
import { IconCopy, IconDownload } from '../resources/icons';

interface TextFileActionsProps {
  onCopy: () => void;
  onDownload: () => void;
}

/** The copy and download buttons of the card and the viewer. */
export function TextFileActions({ onCopy, onDownload }: TextFileActionsProps) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" className="text-action-btn" style={BUTTON} onClick={onCopy}>
        <IconCopy size={14} style={{ color: '#d4a373' }} />
        {t('common.copy', 'Kopiuj')}
      </button>
      <button type="button" className="text-action-btn" style={BUTTON} onClick={onDownload}>
        <IconDownload size={14} style={{ color: '#00a8fc' }} />
        {t('common.download', 'Pobierz')}
      </button>
    </>
  );
}

export const BUTTON = { display: 'inline-flex', alignItems: 'center', gap: 4 } as const;
