// Every key the interface keeps in the web view's local and session storage.
// <u> is the signed-in username, <d> the device id.

export const StorageKeys = {
  appUsername: 'app_username',
  deviceId: 'device_id',
  oauthState: 'oauth_state',
  /** When `oauthState` was made (ms since the epoch): it is good for a limited time. */
  oauthStateIssuedAt: 'oauth_state_issued_at',
  /** Scrambled (core/scrambledStorage). */
  googleIdToken: 'google_id_token',
  /** Scrambled (core/scrambledStorage). */
  sessionToken: 'app_session_token',
  /** Scrambled (core/scrambledStorage). */
  googleAccessToken: 'google_access_token',
  userStatus: 'user_status',
  customStatus: 'custom_status',
  lastActiveChannel: 'last_active_channel',
  language: 'kolv_language',
  playbackVolume: 'kolv_playbackVolume',
  targetCloudDM: 'kolv_targetCloudDM',
  targetCloudGuilds: 'kolv_targetCloudGuilds',
  autoBuffer: 'kolv_autoBuffer',
  hiresThumbnails: 'kolv_hiresThumbnails',
  viewPreset: 'kolv_viewPreset',
  channelsWidth: 'kolv_channelsWidth',
  videoVolume: 'kolv_video_volume',
  videoTimeMode: 'kolv_video_time_mode',
} as const;

export const PerUserKeys = {
  lastActiveChannel: (u: string) => `last_active_channel_${u}`,
  lastActiveGuild: (u: string) => `last_active_guild_${u}`,
  lastDm: (u: string) => `kolv_last_dm_${u}`,
  lastActiveVoice: (u: string) => `last_active_voice_${u}`,
  lastActiveVoiceTime: (u: string) => `last_active_voice_time_${u}`,
  animateChatGifs: (u: string) => `kolv_animateChatGifs_${u}`,
  animateGuildGifs: (u: string) => `kolv_animateGuildGifs_${u}`,
  autocorrect: (u: string) => `kolv_autocorrect_${u}`,
  pinnedDms: (u: string) => `kolv_pinned_dms_${u}`,
  micVolume: (u: string) => `kolv_mic_volume_${u}`,
  drafts: (u: string) => `kolv_drafts_${u}`,
  /** Own messages the server has not taken (core/unsentCopies). */
  unsentCopies: (u: string) => `kolv_unsent_${u}`,
  /** Session storage. */
  authWarningShown: (u: string) => `kolv_auth_warning_shown_${u}`,
} as const;

/** Windows options are kept per user and per device: pass a username or a device id. */
export const PerOwnerKeys = {
  autostart: (owner: string) => `kolv_autostart_${owner}`,
  minToTray: (owner: string) => `kolv_min_to_tray_${owner}`,
  startMinimized: (owner: string) => `kolv_start_minimized_${owner}`,
} as const;

/** The web view's cache storage of fetched media. */
export const MEDIA_CACHE_NAME = 'kolvane-media-cache';
