// Inline looks that several navigation components share.
export const ellipsis = {
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  whiteSpace: 'nowrap',
} as const;

/** A section heading of a list (channels, conversations, members). */
export const listHeading = {
  color: '#949ba4',
  fontSize: 12,
  fontWeight: 700,
  padding: '16px 8px 4px',
} as const;

/** The red of confirm buttons that end something. */
export const DANGER = { background: '#da373c' } as const;
/** A button that cannot be pressed now. */
export const DISABLED_GREY = { background: '#4e5058', cursor: 'not-allowed' } as const;
