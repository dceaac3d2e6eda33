// Saves a file to a place the user picks: the shell's save dialog, then the host writes it (bytes
// that live only in the page go through save_bytes_to_path, other addresses are downloaded by the
// host with progress). Outside the host the address opens in a new window.
import { invoke, isHost } from '../core/host';
import { settings } from '../core/settings';
import i18n from '../resources/i18n';

export const DEFAULT_DOWNLOAD_NAME = 'media_file';
const DIALOG_TITLE = 'Pobierz plik';
const DRIVE_ID = /id=([A-Za-z0-9_-]+)/;

/** A drive link carrying `id=` becomes the drive's direct download; others stay as they are. */
export function directDownloadUrl(url: string): string {
  const web = settings().driveWebUrl;
  let host: string;
  try {
    host = new URL(web).host;
  } catch {
    return url;
  }
  const match = url.includes(host) ? DRIVE_ID.exec(url) : null;
  return match ? `${web}/uc?export=download&id=${match[1]}&confirm=t` : url;
}

/** True when saved (or handed to a new window outside the host); false when cancelled or failed. */
export async function downloadToPath(
  url: string,
  defaultName: string = DEFAULT_DOWNLOAD_NAME,
): Promise<boolean> {
  if (!isHost()) {
    window.open(url, '_blank');
    return true;
  }
  try {
    const path = await invoke<string | null>('plugin:dialog|save', {
      defaultPath: defaultName,
      title: DIALOG_TITLE,
    });
    if (!path) return false;
    window.dispatchEvent(
      new CustomEvent('show-toast', { detail: i18n.t('lightbox.download_started') }),
    );
    const target = directDownloadUrl(url);
    if (target.startsWith('blob:') || target.startsWith('data:')) {
      const response = await fetch(target);
      if (!response.ok) throw new Error('Blob network response was not ok');
      const bytes = Array.from(new Uint8Array(await response.arrayBuffer()));
      await invoke('save_bytes_to_path', { bytes, path });
    } else {
      await invoke('download_file_to_path', { url: target, path });
    }
    return true;
  } catch (error) {
    console.error('Error downloading file:', error);
    return false;
  }
}
