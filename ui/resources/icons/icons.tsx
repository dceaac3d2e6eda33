import { defineIcon } from './Icon';

const ALERT_RED = '#f23f42';
const INFO_BLUE = '#3b82f6';
const ACCENT = 'var(--accent-color)';

const speaker = <path d="M11 5 6 9H2v6h4l5 4V5z" />;
const pinBody = <path d="M12 17v5M9 3h6M10 3v6l-3 4v2h10v-2l-3-4V3" />;
const cross = <path d="M18 6 6 18M6 6l12 12" />;
const bubble = <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" />;
const sheet = <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8zM14 2v6h6" />;
const person = (
  <>
    <circle cx="9" cy="8" r="4" />
    <path d="M2 21v-1a6 6 0 0 1 6-6h2a6 6 0 0 1 6 6v1" />
  </>
);

export const IconInvites = defineIcon({
  name: 'IconInvites',
  color: '#ffffff',
  body: (
    <>
      <rect x="3" y="9" width="18" height="12" rx="2" />
      <path d="m3 11 9 6 9-6" />
      <path d="M12 2v8M9 7l3 3 3-3" stroke={ALERT_RED} />
    </>
  ),
});

export const IconUserMinus = defineIcon({
  name: 'IconUserMinus',
  body: (
    <>
      {person}
      <path d="M16 11h6" />
    </>
  ),
});

export const IconUser = defineIcon({
  name: 'IconUser',
  color: ACCENT,
  body: (
    <>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21v-1a7 7 0 0 1 7-7h2a7 7 0 0 1 7 7v1" />
    </>
  ),
});

export const IconHash = defineIcon({
  name: 'IconHash',
  strokeWidth: 2.5,
  body: <path d="M4 9h16M4 15h16M10 3 8 21M16 3l-2 18" />,
});

export const IconSpeakerQuiet = defineIcon({
  name: 'IconSpeakerQuiet',
  strokeWidth: 2.5,
  body: (
    <>
      {speaker}
      <path d="M15.5 8.5a5 5 0 0 1 0 7M19 5a10 10 0 0 1 0 14" opacity={0.25} />
    </>
  ),
});

export const IconSpeaker = defineIcon({
  name: 'IconSpeaker',
  strokeWidth: 2.5,
  body: (
    <>
      {speaker}
      <path d="M15.5 8.5a5 5 0 0 1 0 7M19 5a10 10 0 0 1 0 14" />
    </>
  ),
});

export const IconPersonAdd = defineIcon({
  name: 'IconPersonAdd',
  size: 18,
  filled: true,
  body: (
    <>
      <circle cx="9" cy="7" r="4" />
      <path d="M1 21a8 8 0 0 1 16 0zM19 7h2v3h3v2h-3v3h-2v-3h-3v-2h3z" />
    </>
  ),
});

export const IconNotes = defineIcon({
  name: 'IconNotes',
  body: (
    <>
      <rect x="5" y="3" width="14" height="18" rx="2" />
      <path d="M9 8h6M9 12h6M9 16h4" />
    </>
  ),
});

export const IconInfo = defineIcon({
  name: 'IconInfo',
  size: 24,
  filled: true,
  color: INFO_BLUE,
  body: (
    <path
      fillRule="evenodd"
      d="M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20zM11 10.5h2V17h-2zM11 7h2v2h-2z"
    />
  ),
});

export const IconUsers = defineIcon({
  name: 'IconUsers',
  strokeWidth: 2,
  body: (
    <>
      <circle cx="9" cy="8" r="3.5" />
      <path d="M2 20v-1a5 5 0 0 1 5-5h4a5 5 0 0 1 5 5v1M16 4.5a3.5 3.5 0 0 1 0 7M18 14a5 5 0 0 1 4 5v1" />
    </>
  ),
});

export const IconSettings = defineIcon({
  name: 'IconSettings',
  body: (
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 2v3M12 19v3M4.9 4.9 7 7M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1" />
      <circle cx="12" cy="12" r="7" />
    </>
  ),
});

export const IconSearch = defineIcon({
  name: 'IconSearch',
  body: (
    <>
      <circle cx="11" cy="11" r="7" />
      <path d="m21 21-5-5" />
    </>
  ),
});

export const IconLogOut = defineIcon({
  name: 'IconLogOut',
  body: <path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4M16 17l5-5-5-5M21 12H9" />,
});

export const IconPin = defineIcon({ name: 'IconPin', body: pinBody });

export const IconCheck = defineIcon({ name: 'IconCheck', body: <path d="m4 12 5 5L20 6" /> });

export const IconAlert = defineIcon({
  name: 'IconAlert',
  body: (
    <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0zM12 9v4M12 17h.01" />
  ),
});

export const IconCalendar = defineIcon({
  name: 'IconCalendar',
  body: (
    <>
      <rect x="3" y="4" width="18" height="18" rx="2" />
      <path d="M16 2v4M8 2v4M3 10h18" />
    </>
  ),
});

export const IconMessage = defineIcon({ name: 'IconMessage', body: bubble });

export const IconCrown = defineIcon({
  name: 'IconCrown',
  body: <path d="m3 7 4 6 5-8 5 8 4-6-2 11H5zM5 21h14" />,
});

export const IconIdle = defineIcon({
  name: 'IconIdle',
  body: <path d="M4 10h6l-6 8h6M14 4h6l-6 7h6" />,
});

export const IconHeadphones = defineIcon({
  name: 'IconHeadphones',
  body: (
    <path d="M3 18v-6a9 9 0 0 1 18 0v6M21 19a2 2 0 0 1-2 2h-1a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2h3zM3 19a2 2 0 0 0 2 2h1a2 2 0 0 0 2-2v-3a2 2 0 0 0-2-2H3z" />
  ),
});

export const IconMic = defineIcon({
  name: 'IconMic',
  body: (
    <>
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M19 10v2a7 7 0 0 1-14 0v-2M12 19v3M8 22h8" />
    </>
  ),
});

export const IconCross = defineIcon({ name: 'IconCross', body: cross });

export const IconForward = defineIcon({
  name: 'IconForward',
  color: INFO_BLUE,
  body: <path d="m15 17 5-5-5-5M4 18v-2a4 4 0 0 1 4-4h12" />,
});

export const IconCopy = defineIcon({
  name: 'IconCopy',
  body: (
    <>
      <rect x="9" y="9" width="13" height="13" rx="2" />
      <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
    </>
  ),
});

export const IconDownload = defineIcon({
  name: 'IconDownload',
  body: <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M7 10l5 5 5-5M12 15V3" />,
});

export const IconLink = defineIcon({
  name: 'IconLink',
  body: (
    <path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7" />
  ),
});

export const IconEdit = defineIcon({
  name: 'IconEdit',
  color: '#a16207',
  body: <path d="M17 3a2.8 2.8 0 0 1 4 4L7.5 20.5 2 22l1.5-5.5zM15 5l4 4" />,
});

export const IconCamera = defineIcon({
  name: 'IconCamera',
  body: (
    <>
      <rect x="2" y="6" width="14" height="12" rx="2" />
      <path d="m22 8-6 4 6 4z" />
    </>
  ),
});

export const IconPhoneOff = defineIcon({
  name: 'IconPhoneOff',
  body: (
    <path d="M2.5 14.5c5.2-5 13.8-5 19 0l-2.2 3.1-4.3-1.1v-3.2a11 11 0 0 0-6 0v3.2l-4.3 1.1z" />
  ),
});

export const IconFile = defineIcon({ name: 'IconFile', body: sheet });

export const IconPlus = defineIcon({ name: 'IconPlus', body: <path d="M12 5v14M5 12h14" /> });

export const IconSparkle = defineIcon({
  name: 'IconSparkle',
  body: <path d="M12 3v18M3 12h18M6.5 6.5l11 11M17.5 6.5l-11 11" />,
});

export const IconCircle = defineIcon({
  name: 'IconCircle',
  body: <circle cx="12" cy="12" r="8" />,
});

export const IconMonitor = defineIcon({
  name: 'IconMonitor',
  body: (
    <>
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M8 21h8M12 17v4" />
    </>
  ),
});

export const IconTrash = defineIcon({
  name: 'IconTrash',
  body: (
    <path d="M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6M10 11v6M14 11v6" />
  ),
});

export const IconClose = defineIcon({ name: 'IconClose', body: cross });

export const IconEye = defineIcon({
  name: 'IconEye',
  body: (
    <>
      <path d="M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8z" />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
});

export const IconScissors = defineIcon({
  name: 'IconScissors',
  body: (
    <>
      <circle cx="6" cy="6" r="3" />
      <circle cx="6" cy="18" r="3" />
      <path d="M20 4 8.1 15.9M14.5 14.5 20 20M8.1 8.1 12 12" />
    </>
  ),
});

export const IconClipboard = defineIcon({
  name: 'IconClipboard',
  body: (
    <>
      <rect x="8" y="2" width="8" height="4" rx="1" />
      <path d="M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2" />
    </>
  ),
});

export const IconWand = defineIcon({
  name: 'IconWand',
  body: (
    <path d="m3 21 11-11M15 4V2M15 12v-2M11 7H9M21 7h-2M18.2 4.2l1.4-1.4M18.2 9.8l1.4 1.4M11.8 4.2l-1.4-1.4" />
  ),
});

export const IconImage = defineIcon({
  name: 'IconImage',
  color: '#f0b232',
  body: (
    <>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <circle cx="8.5" cy="8.5" r="1.5" />
      <path d="m21 15-5-5L5 21" />
    </>
  ),
});

export const IconMicSmall = defineIcon({
  name: 'IconMicSmall',
  color: '#22c55e',
  body: (
    <path d="M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3zM19 10v2a7 7 0 0 1-14 0v-2M12 19v3" />
  ),
});

export const IconFileText = defineIcon({
  name: 'IconFileText',
  color: '#e67e22',
  body: (
    <>
      {sheet}
      <path d="M16 13H8M16 17H8M10 9H8" />
    </>
  ),
});

export const IconSmile = defineIcon({
  name: 'IconSmile',
  color: '#fbbf24',
  body: (
    <>
      <circle cx="12" cy="12" r="10" />
      <path d="M8 14s1.5 2 4 2 4-2 4-2M9 9h.01M15 9h.01" />
    </>
  ),
});

export const IconReply = defineIcon({
  name: 'IconReply',
  color: '#a855f7',
  body: <path d="M9 17 4 12l5-5M20 18v-2a4 4 0 0 0-4-4H4" />,
});

export const IconChatLarge = defineIcon({
  name: 'IconChatLarge',
  size: 48,
  strokeWidth: 1.5,
  color: ACCENT,
  body: bubble,
});

export const IconUserPlus = defineIcon({
  name: 'IconUserPlus',
  color: ACCENT,
  body: (
    <>
      {person}
      <path d="M19 8v6M22 11h-6" />
    </>
  ),
});

export const IconPinOff = defineIcon({
  name: 'IconPinOff',
  color: ALERT_RED,
  body: (
    <>
      {pinBody}
      <path d="m2 2 20 20" />
    </>
  ),
});

export const IconLock = defineIcon({
  name: 'IconLock',
  body: (
    <>
      <rect x="3" y="11" width="18" height="11" rx="2" />
      <path d="M7 11V7a5 5 0 0 1 10 0v4" />
    </>
  ),
});
