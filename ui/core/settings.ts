import { hostSettingsOverrides } from './host';

// Build settings come from manifest/settings.json through Vite; the host may point the hosts
// (keys naming an address) at loopback stand-ins at run time, without a rebuild.

export interface InterfaceSettings {
  productName: string;
  version: string;
  chatServerUrl: string;
  productWebsiteUrl: string;
  signInRedirectUrl: string;
  avatarServiceUrl: string;
  stunServers: string[];
  turnServiceHost: string;
  googleAccountsUrl: string;
  googleAuthorizeUrl: string;
  googleApiUrl: string;
  driveImageUrl: string;
  driveWebUrl: string;
  driveContentUrl: string;
  googleDocsHost: string;
  googleUserContentDomain: string;
  googleMainDomain: string;
  updaterEndpoint: string;
  oauthClientId: string;
  signInNonce: string;
  driveApiKey: string;
  storageSalt: string;
  videoSiteHost: string;
  videoShortLinkHost: string;
  videoPlayerHost: string;
  liveStreamHost: string;
  liveStreamPlayerHost: string;
  shortVideoSiteHost: string;
  shortVideoPlayerHost: string;
  liveStream2Domain: string;
  liveStream2PlayerHost: string;
  deepLinkScheme: string;
  [key: string]: unknown;
}

const OVERRIDABLE = /(Url|Host|Domain|Endpoint|Servers)$/;

/** Merges run-time overrides over the build values: only address keys, only same-typed values. */
export function mergeSettings(
  build: Record<string, unknown>,
  overrides: Record<string, unknown>,
): InterfaceSettings {
  const merged: Record<string, unknown> = { ...build };
  for (const [key, value] of Object.entries(overrides)) {
    if (!OVERRIDABLE.test(key) || !(key in build)) continue;
    const wanted = build[key];
    const sameShape = Array.isArray(wanted)
      ? Array.isArray(value) && value.every((v) => typeof v === 'string')
      : typeof value === typeof wanted;
    if (sameShape) merged[key] = value;
  }
  return merged as InterfaceSettings;
}

declare global {
  interface Window {
    /** Overrides for a page run outside the host (end-to-end tests against stand-ins). */
    __KOLVANE_SETTINGS__?: Record<string, unknown>;
  }
}

let cached: InterfaceSettings | undefined;

export function settings(): InterfaceSettings {
  if (!cached) {
    const pageOverrides = typeof window === 'undefined' ? {} : (window.__KOLVANE_SETTINGS__ ?? {});
    cached = mergeSettings(__KOLVANE_BUILD_SETTINGS__, {
      ...pageOverrides,
      ...hostSettingsOverrides(),
    });
  }
  return cached;
}

/** Forgets the merged settings; tests call it after changing overrides. */
export function resetSettingsForTests(): void {
  cached = undefined;
}
