// Placeholder until the media feature lands: the same name and signature.
import { invoke } from '../core/host';

/** Saves the file at `url` where the user chooses; false when cancelled or anything failed. */
export async function downloadToPath(url: string, fileName = 'media_file'): Promise<boolean> {
  try {
    const path = await invoke<string | null>('plugin:dialog|save', {
      options: { defaultPath: fileName, title: fileName },
    });
    if (!path) return false;
    await invoke('download_file_to_path', { url, path });
    return true;
  } catch (error) {
    console.error('Pobieranie nie powiodło się', error);
    return false;
  }
}
