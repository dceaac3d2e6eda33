/** Drive file id -> object URL of the image as shown; kept, never revoked, for the page's life. */
export const imageBlobCache = new Map<string, string>();
