// What the media menus and players do with a file: copy its address, save it, each with its toast.
import { showToast } from '../core/windowEvents';
import { copyToClipboard } from '../core/sharedHelpers';
import i18n from '../resources/i18n';
import { downloadToPath } from './downloadToPath';
import type { MediaKind } from './mediaFile';

/** Starts the copy and tells the user at once, without waiting for its result. */
export function copyAddress(address: string, kind: MediaKind): void {
  void copyToClipboard(address);
  showToast(i18n.t(`lightbox.copied_alert${kind}`));
}

/** Saves the file where the user picks and toasts the outcome. */
export async function saveWithToast(url: string, name: string): Promise<void> {
  const saved = await downloadToPath(url, name);
  showToast(i18n.t(saved ? 'lightbox.download_finished' : 'lightbox.download_error'));
}
