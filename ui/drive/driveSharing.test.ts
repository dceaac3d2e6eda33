import { expect, test } from 'vitest';
import type { CloudConfig } from '../core/records';
import {
  fileSizeSteps,
  formatSizeLimit,
  nearestQuotaStep,
  nearestStepIndex,
  quotaGigabyteSteps,
  quotaScale,
  setFileStep,
  setQuotaStep,
  setQuotaTyped,
  shareView,
  toggleShare,
  type ShareContext,
} from './driveSharing';

const MIB = 1024 ** 2;
const GIB = 1024 ** 3;
const empty = (): CloudConfig => ({ sharedWith: {}, sharedGuilds: {} });

test('quota steps by scale', () => {
  expect(quotaGigabyteSteps(15)).toEqual(Array.from({ length: 15 }, (_, i) => i + 1));
  expect(quotaGigabyteSteps(16).slice(-2)).toEqual([15, 16]);
  const hundred = quotaGigabyteSteps(100);
  expect(hundred).toHaveLength(32);
  expect(hundred.slice(14, 17)).toEqual([15, 20, 25]);
  expect(quotaGigabyteSteps(2048).slice(-6)).toEqual([1000, 1250, 1500, 1750, 2000, 2048]);
  expect(quotaGigabyteSteps(6000).slice(-3)).toEqual([4750, 5000, 6000]);
  expect([quotaScale(0), quotaScale(16 * GIB + 5), quotaScale(GIB / 2)]).toEqual([15, 16, 1]);
  expect(quotaGigabyteSteps(quotaScale(GIB / 2))).toEqual([1]);
});

test('file size steps: 64 values from 5 MiB to 5 GiB, then no limit', () => {
  expect(fileSizeSteps).toHaveLength(64);
  expect(fileSizeSteps.slice(0, 2)).toEqual([5 * MIB, 10 * MIB]);
  expect(fileSizeSteps.slice(-3)).toEqual([4750 * MIB, 5 * GIB, 0]);
  expect(fileSizeSteps).toContain(225 * MIB);
  expect(fileSizeSteps).toContain(1250 * MIB);
});

test('nearest steps: absent and 0 are no limit, ties go to the lower index', () => {
  const cases: [number | undefined, number][] = [
    [undefined, 63],
    [0, 63],
    [-1, 63],
    [1, 0],
    [7 * MIB, 0],
    [7.5 * MIB, 0],
    [8 * MIB, 1],
    [5 * GIB, 62],
    [100 * GIB, 62],
  ];
  for (const [value, index] of cases)
    expect(nearestStepIndex(value, fileSizeSteps), String(value)).toBe(index);
  const steps = quotaGigabyteSteps(15);
  expect(steps[nearestQuotaStep(Math.round((3.6 * GIB) / GIB), steps)]).toBe(4);
  expect(nearestQuotaStep(3, [])).toBe(0);
  expect(nearestQuotaStep(17.5, quotaGigabyteSteps(100))).toBe(14);
});

test('size limits as text', () => {
  const cases: [number | undefined, string][] = [
    [undefined, 'Bez limitu'],
    [0, 'Bez limitu'],
    [1, '0 MB'],
    [5 * MIB, '5 MB'],
    [1000 * MIB, '1000 MB'],
    [1250 * MIB, '1.22 GB'],
    [5 * GIB, '5 GB'],
  ];
  for (const [bytes, text] of cases) expect(formatSizeLimit(bytes, 'Bez limitu')).toBe(text);
});

test('a card reads a missing share with the defaults of its kind', () => {
  expect(shareView(undefined, 'friend', 15 * GIB)).toEqual({
    enabled: false,
    quota: 0,
    used: 0,
    perFile: 5 * GIB,
    shownQuota: 1,
  });
  expect(shareView(undefined, 'guild', 100 * GIB)).toMatchObject({
    perFile: 50 * MIB,
    shownQuota: 5,
  });
  expect(shareView({ quotaBytes: 3.6 * GIB }, 'guild', 15 * GIB)).toMatchObject({
    enabled: true,
    perFile: 25 * MIB,
    shownQuota: 4,
  });
});

test('switching a share on, off and on again keeps its figures', () => {
  const friend = (config: CloudConfig): ShareContext => ({
    config,
    kind: 'friend',
    key: 'bob',
    ownLimitBytes: 15 * GIB,
  });
  const on = toggleShare(friend(empty()));
  expect(on.sharedWith.bob).toEqual({
    quotaBytes: 5 * GIB,
    maxFileSizeBytes: 5 * GIB,
    usedBytes: 0,
    enabled: true,
  });
  const off = toggleShare(friend(on));
  expect(off.sharedWith.bob).toEqual({ ...on.sharedWith.bob, enabled: false });
  expect(toggleShare(friend(off)).sharedWith.bob).toEqual(on.sharedWith.bob);
  const guild = (limit: number) =>
    toggleShare({ config: empty(), kind: 'guild', key: 'g', ownLimitBytes: limit }).sharedGuilds.g;
  expect(guild(100 * GIB).maxFileSizeBytes).toBe(52428800);
  expect(guild(15 * GIB).maxFileSizeBytes).toBe(26214400);
});

test('the quota field takes 1..Q; each control replaces only its own entry', () => {
  const base: CloudConfig = {
    sharedWith: {
      bob: { enabled: false, quotaBytes: GIB, usedBytes: 7 },
      karolina: { enabled: true, quotaBytes: 2 },
    },
    sharedGuilds: { g: { enabled: true, quotaBytes: 9 } },
  };
  const c: ShareContext = { config: base, kind: 'friend', key: 'bob', ownLimitBytes: 0 };
  const typed: [string, number][] = [
    ['0', GIB],
    ['99', 15 * GIB],
    ['x', GIB],
    ['7', 7 * GIB],
  ];
  for (const [text, bytes] of typed) {
    const next = setQuotaTyped(c, text, quotaScale(0));
    expect(next.sharedWith.bob, text).toEqual({ enabled: true, quotaBytes: bytes, usedBytes: 7 });
    expect(next.sharedWith.karolina).toBe(base.sharedWith.karolina);
    expect(next.sharedGuilds).toBe(base.sharedGuilds);
  }
  expect(setQuotaStep(c, 20).sharedWith.bob.quotaBytes).toBe(20 * GIB);
  expect(setFileStep(c, 63).sharedWith.bob).toMatchObject({ maxFileSizeBytes: 0, enabled: true });
  expect(setFileStep(c, 1).sharedWith.bob.maxFileSizeBytes).toBe(10 * MIB);
});
