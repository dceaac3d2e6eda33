// The host's media scheme: Drive files streamed through the host's disk cache.

export const MEDIA_ORIGIN = 'http://media.localhost';

/** The media address of a Drive file; the token is the empty text when none is stored. */
export function mediaSchemeUrl(fileId: string, token: string): string {
  // Ids come from links other users posted: encode them so they cannot add query keys.
  return `${MEDIA_ORIGIN}/media?${new URLSearchParams({ fileId, token }).toString()}`;
}

/**
 * What a fetch of an image through the media scheme sends as `Accept`: the host then takes a
 * Drive page (a sign-in or quota page, an error in JSON) for no image, and never keeps it.
 */
export const IMAGE_ACCEPT = 'image/*';
