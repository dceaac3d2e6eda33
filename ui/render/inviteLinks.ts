import { settings } from '../core/settings';

/** The product site's host name as written in its address (with a port, if it has one). */
export function siteHost(siteUrl: string): string {
  try {
    return new URL(siteUrl).host;
  } catch {
    return siteUrl;
  }
}

/** Addresses that the dialect draws as invite cards, so they get no embed of their own. */
export function isInviteAddress(address: string): boolean {
  const { productWebsiteUrl, deepLinkScheme } = settings();
  return (
    address.includes(`${siteHost(productWebsiteUrl)}/invite/`) ||
    address.startsWith(`${String(deepLinkScheme)}://join/`)
  );
}
