import { invoke, isHost } from '../core/host';

/**
 * The system clipboard's text. In the program the shell reads it for the application's own page
 * (the web clipboard's read would have to be opened to every frame of the page, embedded players
 * included); in a browser the web clipboard asks the user.
 */
export function readClipboardText(): Promise<string> {
  if (isHost()) return invoke<string>('plugin:clipboard-manager|read_text');
  return navigator.clipboard.readText();
}
