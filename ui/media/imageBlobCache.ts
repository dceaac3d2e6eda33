/** Drive file id -> object URL of the fetched image, kept for the life of the page. */
export const imageBlobCache = new Map<string, string>();
