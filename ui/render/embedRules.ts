// Which embedded player, if any, an address in a message gets. The first rule that applies
// decides. A frame's address is built only from the player host (a setting) and the id or name
// captured from the message, never from the message's address itself.
import { settings, type InterfaceSettings } from '../core/settings';
import { isInviteAddress } from './inviteLinks';
import { escapeRegExp } from './markdownRules';

export interface PlayerEmbed {
  kind: 'player';
  src: string;
  title: string;
  /** width / height */
  aspectRatio: string;
  maxWidth: number;
  allow?: string;
  allowFullScreen: boolean;
  noScrolling: boolean;
}

export type Embed = { kind: 'none' } | { kind: 'preview' } | PlayerEmbed;

const WIDE = { aspectRatio: '16 / 9', maxWidth: 500 };
const TALL = { aspectRatio: '9 / 16', maxWidth: 310 };

const PREFIX = '(?:https?:\\/\\/)?(?:www\\.)?';

interface SitePatterns {
  video: RegExp;
  stream: RegExp;
  stream2: RegExp;
}

let patterns: { for: InterfaceSettings; sites: SitePatterns } | undefined;

/** The sites' patterns for the hosts in force, built once per settings. */
function sitePatterns(s: InterfaceSettings): SitePatterns {
  if (patterns?.for !== s) {
    const site = escapeRegExp(s.videoSiteHost);
    const short = escapeRegExp(s.videoShortLinkHost);
    const channel = (host: string) =>
      new RegExp(`${PREFIX}${escapeRegExp(host)}\\/([a-zA-Z0-9_]+)`);
    patterns = {
      for: s,
      sites: {
        video: new RegExp(
          `${PREFIX}(?:${site}\\/watch\\?v=|${short}\\/|${site}\\/embed\\/)([a-zA-Z0-9_-]{11})`,
        ),
        stream: channel(s.liveStreamHost),
        stream2: channel(s.liveStream2Domain),
      },
    };
  }
  return patterns.sites;
}

function channelName(address: string, pattern: RegExp, playerHost: string): string | null {
  if (address.includes(playerHost)) return null;
  return pattern.exec(address)?.[1] ?? null;
}

const DIGIT = /[0-9]/;

/**
 * The short-video site's "<host>/<anything>/video/<digits>": the last "/video/<digits>" after the
 * first "<host>/", as the greedy pattern reads it, found without backtracking.
 */
function shortVideoId(address: string, host: string): string | null {
  const hostAt = address.indexOf(`${host}/`);
  if (hostAt === -1) return null;
  const from = hostAt + host.length + 1;
  const marker = '/video/';
  for (let at = address.lastIndexOf(marker); at >= from; at = address.lastIndexOf(marker, at - 1)) {
    const digitsAt = at + marker.length;
    if (!DIGIT.test(address.charAt(digitsAt))) continue;
    let end = digitsAt;
    while (DIGIT.test(address.charAt(end))) end++;
    return address.slice(digitsAt, end);
  }
  return null;
}

/** The host name of the page that serves the interface, for the live-stream player. */
function pageHost(): string {
  return (typeof window !== 'undefined' && window.location.hostname) || 'localhost';
}

export function embedFor(address: string): Embed {
  if (isInviteAddress(address)) return { kind: 'none' };
  const s = settings();
  const sites = sitePatterns(s);
  const video = sites.video.exec(address)?.[1];
  if (video) {
    return {
      kind: 'player',
      src: `https://${s.videoPlayerHost}/embed/${video}?rel=0&modestbranding=1&autohide=1&showinfo=0`,
      title: `${s.videoSiteHost} Video`,
      ...WIDE,
      allow:
        'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture',
      allowFullScreen: true,
      noScrolling: false,
    };
  }
  const stream = channelName(address, sites.stream, s.liveStreamPlayerHost);
  if (stream) {
    const query = new URLSearchParams({ channel: stream, parent: pageHost(), autoplay: 'false' });
    return {
      kind: 'player',
      src: `https://${s.liveStreamPlayerHost}/?${query}`,
      title: `${s.liveStreamHost} Stream`,
      ...WIDE,
      allowFullScreen: true,
      noScrolling: true,
    };
  }
  const clip = shortVideoId(address, s.shortVideoSiteHost);
  if (clip) {
    return {
      kind: 'player',
      src: `https://${s.shortVideoPlayerHost}/player/v1/${clip}?autoplay=0&controls=1&music_info=0&description=0`,
      title: `${s.shortVideoSiteHost} Video`,
      ...TALL,
      allow: 'autoplay; encrypted-media',
      allowFullScreen: false,
      noScrolling: false,
    };
  }
  const stream2 = channelName(address, sites.stream2, s.liveStream2PlayerHost);
  if (stream2) {
    return {
      kind: 'player',
      src: `https://${s.liveStream2PlayerHost}/${stream2}`,
      title: `${s.liveStream2Domain} Stream`,
      ...WIDE,
      allowFullScreen: true,
      noScrolling: true,
    };
  }
  return { kind: 'preview' };
}

/**
 * Embeds (players and preview cards) a message gets at most. Every reader's program fetches the
 * page of every card it shows, so a message full of links asks for the first few only; the rest
 * stay plain links, alike on every client.
 */
export const MAX_EMBEDS_PER_MESSAGE = 5;

/** The first distinct addresses that a message text links, in order, without invite links. */
export function embedAddresses(linked: string[]): string[] {
  return [...new Set(linked.filter((address) => !isInviteAddress(address)))].slice(
    0,
    MAX_EMBEDS_PER_MESSAGE,
  );
}
