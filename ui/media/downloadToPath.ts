// Saves a file a message shows to a place the user picks: the save dialog, then the host writes
// it (bytes read here for blob and data addresses, any other address downloaded by the host).
import { invoke, invokeBytes, isHost } from '../core/host';
import i18n from '../resources/i18n';
import { directDownloadUrl } from './mediaFile';
import { showToast } from '../core/windowEvents';

export const SAVE_DIALOG_TITLE = 'Pobierz plik';

// Outside the host an address from a message opens in a new page: only web and blob addresses,
// never javascript: (it would run with the interface's origin and tokens).
const OPENABLE = /^(https?|blob):/i;

const inPage = (address: string) => /^(blob|data):/i.test(address);

/** True when the file was saved (or opened outside the host); false on cancel or any failure. */
export async function downloadToPath(url: string, suggestedName = 'media_file'): Promise<boolean> {
  if (!isHost()) {
    if (!OPENABLE.test(url.trim())) return false;
    window.open(url, '_blank', 'noopener');
    return true;
  }
  try {
    const path = await invoke<string | null>('plugin:dialog|save', {
      options: { defaultPath: suggestedName, title: SAVE_DIALOG_TITLE },
    });
    if (!path) return false;
    showToast(i18n.t('lightbox.download_started'));
    const address = directDownloadUrl(url);
    if (inPage(address)) {
      const response = await fetch(address);
      if (!response.ok) throw new Error('Blob network response was not ok');
      // As a Blob: read into the page as a list of numbers, a large file would take it down.
      await invokeBytes('save_bytes_to_path', 'bytes', await response.blob(), { path });
    } else {
      await invoke('download_file_to_path', { url: address, path });
    }
    return true;
  } catch (error) {
    console.error('Error downloading file:', error);
    return false;
  }
}
