import type { SyncedValues } from '../settingsRecords';

/** The synced settings of a fresh client: the store's and the root's first values. */
export const SYNCED_DEFAULTS: SyncedValues = {
  pinnedDMs: [],
  isAutocorrectEnabled: true,
  animateChatGifs: true,
  animateGuildGifs: true,
  channelsWidth: 240,
  autoBuffer: true,
  hiresThumbnails: true,
  playbackVolume: 100,
  targetCloudDM: 'personal',
  targetCloudGuilds: {},
};
