// Where a file received from a peer goes: in the program through the save dialog (the shell takes
// no downloads a page starts itself), in a plain browser as an ordinary download.
import { isHost } from '../core/host';
import { downloadToPath } from '../media';

export async function saveReceivedFile(blob: Blob, name: string): Promise<boolean> {
  const url = URL.createObjectURL(blob);
  try {
    if (isHost()) return await downloadToPath(url, name);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.click();
    return true;
  } finally {
    // The browser's own download has taken the bytes by the time the click returns.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}
