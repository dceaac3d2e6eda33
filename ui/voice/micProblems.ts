// What went wrong when the microphone was asked for, told apart by the web view's error names:
// no microphone is not a refused permission, and neither is a microphone another program holds.
export type MicProblem = 'missing' | 'refused' | 'busy' | 'other';

const BY_ERROR_NAME: Record<string, MicProblem> = {
  NotFoundError: 'missing',
  DevicesNotFoundError: 'missing',
  // The chosen microphone asked for by its id is no longer there.
  OverconstrainedError: 'missing',
  ConstraintNotSatisfiedError: 'missing',
  NotAllowedError: 'refused',
  PermissionDeniedError: 'refused',
  SecurityError: 'refused',
  NotReadableError: 'busy',
  TrackStartError: 'busy',
};

export function micProblem(error: unknown): MicProblem {
  const name = error instanceof Error || error instanceof DOMException ? error.name : '';
  return BY_ERROR_NAME[name] ?? 'other';
}

const TEXTS: Record<MicProblem, { alone: string; joined: string }> = {
  missing: { alone: 'settings.audio.mic_missing', joined: 'settings.audio.mic_missing_joined' },
  refused: { alone: 'settings.audio.mic_refused', joined: 'settings.audio.mic_permission_denied' },
  busy: { alone: 'settings.audio.mic_busy', joined: 'settings.audio.mic_busy_joined' },
  other: { alone: 'settings.audio.mic_failed', joined: 'settings.audio.mic_failed_joined' },
};

/** The message key for a failed capture; `joined` for a voice channel joined muted instead. */
export function micProblemKey(problem: MicProblem, { joined = false } = {}): string {
  return TEXTS[problem][joined ? 'joined' : 'alone'];
}
