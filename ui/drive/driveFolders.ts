// The folder chain of own-drive uploads and the anyone-with-link permission, on Drive's v3 API
// with the user's access token. Folder ids are remembered for the page's life.
import { alertDialog } from '../core/messageBoxes';
import { settings } from '../core/settings';
import { socket as sharedSocket, type ChatSocket } from '../core/socket';
import i18n from '../resources/i18n';
import type { FolderKind } from './uploadRules';

export const FOLDER_MIME = 'application/vnd.google-apps.folder';
export const TOP_FOLDER = 'Kolvane';
export const OWN_FOLDER = 'myStorage';
export const SHARED_FOLDER = 'sharedStorage';

/** "<name>:<parent id or root>" -> folder id, emptied on a 401. */
export const driveFolderCache = new Map<string, string>();

/** A text as a quoted string of Drive's query language. */
export function driveQueryString(text: string): string {
  return `'${text.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
}

/** The search for one folder by name, under a parent when given. */
export function folderQuery(name: string, parentId?: string): string {
  const terms = [`name = ${driveQueryString(name)}`];
  if (parentId) terms.push(`${driveQueryString(parentId)} in parents`);
  terms.push(`mimeType = '${FOLDER_MIME}'`, 'trashed = false');
  return terms.join(' and ');
}

export const filesUrl = () => new URL('/drive/v3/files', settings().googleApiUrl);

/** The address of one file's path under /drive/v3/files, its id percent-encoded. */
export const fileUrl = (fileId: string, rest = '') =>
  new URL(`/drive/v3/files/${encodeURIComponent(fileId)}${rest}`, settings().googleApiUrl);

interface DriveAnswer {
  id?: string;
  files?: { id?: string }[];
  error?: { code?: number; message?: string };
}

/**
 * Finds a folder by name under a parent, or creates it; null after an authentication failure.
 * An aborted `signal` ends it with an AbortError, remembering nothing.
 */
export async function findOrCreateDriveFolder(
  accessToken: string,
  name: string,
  parentId?: string,
  socket: ChatSocket = sharedSocket,
  signal?: AbortSignal,
): Promise<string | null> {
  const key = `${name}:${parentId ?? 'root'}`;
  const cached = driveFolderCache.get(key);
  if (cached) return cached;
  const auth = { Authorization: `Bearer ${accessToken}` };
  const url = filesUrl();
  url.searchParams.set('q', folderQuery(name, parentId));
  url.searchParams.set('fields', 'files(id,name)');
  const response = await fetch(url, { headers: auth, signal });
  if (response.status === 401) {
    console.log('[DRIVE] Token wygasł (401), proszę o odświeżenie...');
    socket.emit('refresh-drive-token');
    driveFolderCache.clear();
    return null;
  }
  const found = (await response.json()) as DriveAnswer;
  if (found.error) {
    if (found.error.code === 401) return null;
    throw new Error(found.error.message || 'Błąd Drive API');
  }
  let id = found.files?.[0]?.id;
  if (!id) {
    const created = await fetch(filesUrl(), {
      method: 'POST',
      headers: { ...auth, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        name,
        mimeType: FOLDER_MIME,
        ...(parentId ? { parents: [parentId] } : {}),
      }),
      signal,
    });
    const answer = (await created.json()) as DriveAnswer;
    if (answer.error) throw new Error(answer.error.message || 'Błąd Drive API');
    id = answer.id;
  }
  if (!id) return null;
  driveFolderCache.set(key, id);
  return id;
}

export interface FolderTarget {
  filesId: string | null;
  kolvId: string | null;
}

/**
 * Walks the folder chain of one upload; never throws (a failure, or the upload's cancel through
 * `signal`, gives both as null).
 */
export async function prepareUploadFolder(
  accessToken: string,
  kind: FolderKind = 'personal',
  where: { guildId?: string; channelId?: string; peer?: string } = {},
  socket: ChatSocket = sharedSocket,
  signal?: AbortSignal,
): Promise<FolderTarget> {
  const step = (name: string, parent?: string) =>
    findOrCreateDriveFolder(accessToken, name, parent, socket, signal);
  try {
    const top = await step(TOP_FOLDER);
    if (!top) return { filesId: null, kolvId: null };
    let chain: string[] = [OWN_FOLDER];
    if (kind === 'dm' && where.peer) chain = [SHARED_FOLDER, where.peer];
    else if (kind === 'guild' && where.guildId && where.channelId) {
      chain = [SHARED_FOLDER, where.guildId, where.channelId];
    }
    let target: string | null = top;
    for (const name of chain) {
      target = await step(name, target);
      if (!target) break;
    }
    return { filesId: target, kolvId: top };
  } catch (error) {
    // Cancelled by the user: nothing went wrong that is worth telling.
    if (signal?.aborted) return { filesId: null, kolvId: null };
    console.error('Blad folderow drive', error);
    const text = error instanceof Error ? error.message : String(error);
    if (!text.includes('authentication credentials') && !text.includes('401')) {
      void alertDialog(i18n.t('settings.drive.api_error') + text);
    }
    return { filesId: null, kolvId: null };
  }
}

/** Grants reading to anyone with the link; settles once answered, whatever the status. */
export async function makeDrivePublic(fileId: string, accessToken: string): Promise<void> {
  await fetch(fileUrl(fileId, '/permissions'), {
    method: 'POST',
    headers: { Authorization: `Bearer ${accessToken}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ role: 'reader', type: 'anyone' }),
  });
}
