// The update box's status, and whether it shows a check or a download under way.

/** What the update box shows: a translation key under the status texts and its values. */
export interface UpdateStatus {
  key: string;
  params?: Record<string, unknown>;
}

const STATUS = 'settings.updates.status.';
const RUNNING = ['checking', 'found', 'downloading_started', 'downloading_progress'].map(
  (k) => STATUS + k,
);

/** A failed check or install: shown as a failure, never in the colours of success. */
export function isUpdateFailure(status: UpdateStatus | null): boolean {
  return status?.key === `${STATUS}error`;
}

/** A second run would download twice and mix its progress with the first one's. */
export function isUpdateRunning(status: UpdateStatus | null): boolean {
  return status !== null && RUNNING.includes(status.key);
}
