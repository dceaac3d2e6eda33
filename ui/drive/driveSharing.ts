// The drive sharing tab's rules: the sliders' step tables, how a share reads with its defaults,
// and the configuration each control makes.
import type { CloudConfig, CloudShare } from '../core/records';
import { FRIEND_FILE_LIMIT, GIB, MIB, guildDefaultLimit } from './uploadRules';

export const DEFAULT_QUOTA_SCALE = 15;
/** What switching on a share without a quota lends. */
export const DEFAULT_SHARE_QUOTA = 5 * GIB;

export type ShareKind = 'friend' | 'guild';

/**
 * The quota slider's top in whole GiB: the own drive's limit rounded down, 15 while unknown.
 * A limit below 1 GiB still gives 1, so the slider has a step to stand on.
 */
export function quotaScale(limitBytes: number): number {
  if (!(limitBytes > 0)) return DEFAULT_QUOTA_SCALE;
  return Math.max(1, Math.floor(limitBytes / GIB));
}

/** The quota slider's values in whole GiB up to Q. */
export function quotaGigabyteSteps(q: number): number[] {
  const steps: number[] = [];
  for (let v = 1; v <= q;) {
    steps.push(v);
    if (v < 15) v += 1;
    else if (v < 100) v += 5;
    else if (v < 1000) v += 50;
    else if (v < 5000) v += 250;
    else v += 1000;
  }
  if (q > 0 && steps[steps.length - 1] !== q) steps.push(q);
  return [...new Set(steps)].sort((a, b) => a - b);
}

/** The per-file slider's 64 values in bytes, ending with 0 = no limit. */
export function buildFileSizeSteps(): number[] {
  const mib: number[] = [];
  const run = (from: number, to: number, by: number) => {
    for (let v = from; v <= to; v += by) mib.push(v);
  };
  run(5, 50, 5);
  run(60, 200, 10);
  run(225, 500, 25);
  run(550, 1000, 50);
  run(1250, 4750, 250);
  mib.push(5120);
  return [...mib.map((m) => m * MIB), 0];
}

export const fileSizeSteps = buildFileSizeSteps();

/** The quota step nearest to a number of GiB over all steps, ties to the lower; 0 when empty. */
export function nearestQuotaStep(gib: number, steps: number[]): number {
  let best = 0;
  for (let i = 1; i < steps.length; i++) {
    if (Math.abs(steps[i] - gib) < Math.abs(steps[best] - gib)) best = i;
  }
  return best;
}

/** The index nearest to a value among all steps but the last; absent or ≤ 0 gives the last. */
export function nearestStepIndex(value: number | undefined | null, steps: number[]): number {
  if (value === undefined || value === null || !(value > 0)) return steps.length - 1;
  return nearestQuotaStep(value, steps.slice(0, -1));
}

/** "5 MB", "1000 MB", "1.22 GB", "5 GB"; the fallback for none. */
export function formatSizeLimit(bytes: number | undefined | null, fallback: string): string {
  if (bytes === undefined || bytes === null || !(bytes > 0)) return fallback;
  if (bytes < GIB) return `${Math.round(bytes / MIB)} MB`;
  const gib = bytes / GIB;
  return Number.isInteger(gib) ? `${gib} GB` : `${gib.toFixed(2)} GB`;
}

/** A share as one card reads it, with the defaults of a missing entry or field. */
export function shareView(share: CloudShare | undefined, kind: ShareKind, ownLimitBytes: number) {
  const quota = share?.quotaBytes ?? 0;
  const defaultFile = kind === 'friend' ? FRIEND_FILE_LIMIT : guildDefaultLimit(ownLimitBytes);
  return {
    enabled: !!share && share.enabled !== false,
    quota,
    used: share?.usedBytes ?? 0,
    perFile: share?.maxFileSizeBytes ?? defaultFile,
    shownQuota: quota > 0 ? Math.round(quota / GIB) : kind === 'friend' ? 1 : 5,
  };
}

type Section = 'sharedWith' | 'sharedGuilds';
export const sectionOf = (kind: ShareKind): Section =>
  kind === 'friend' ? 'sharedWith' : 'sharedGuilds';

/** A configuration with one entry replaced, the rest as it was. */
export function withShare(
  config: CloudConfig,
  kind: ShareKind,
  key: string,
  entry: CloudShare,
): CloudConfig {
  const section = sectionOf(kind);
  return { ...config, [section]: { ...config[section], [key]: entry } };
}

export interface ShareContext {
  config: CloudConfig;
  kind: ShareKind;
  key: string;
  ownLimitBytes: number;
}

const entryOf = (c: ShareContext) => c.config[sectionOf(c.kind)]?.[c.key];

export function toggleShare(c: ShareContext): CloudConfig {
  const entry = entryOf(c);
  const view = shareView(entry, c.kind, c.ownLimitBytes);
  if (view.enabled) return withShare(c.config, c.kind, c.key, { ...entry, enabled: false });
  return withShare(c.config, c.kind, c.key, {
    ...entry,
    quotaBytes: view.quota > 0 ? view.quota : DEFAULT_SHARE_QUOTA,
    maxFileSizeBytes: view.perFile,
    usedBytes: view.used,
    enabled: true,
  });
}

/** The quota field: a whole number from 1 to Q; anything else reads as 1, above Q as Q. */
export function setQuotaTyped(c: ShareContext, typed: string, q: number): CloudConfig {
  const n = Math.trunc(Number(typed));
  let gib = Number.isFinite(n) && n >= 1 ? n : 1;
  if (gib > q) gib = q;
  return setQuotaStep(c, gib);
}

export function setQuotaStep(c: ShareContext, gib: number): CloudConfig {
  return withShare(c.config, c.kind, c.key, {
    ...entryOf(c),
    quotaBytes: Math.floor(gib * GIB),
    enabled: true,
  });
}

export function setFileStep(c: ShareContext, index: number): CloudConfig {
  return withShare(c.config, c.kind, c.key, {
    ...entryOf(c),
    maxFileSizeBytes: fileSizeSteps[index] ?? 0,
    enabled: true,
  });
}
