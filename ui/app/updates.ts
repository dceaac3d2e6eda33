// Signed self-updates: a silent check once per page load that installs and restarts, and the
// settings window's check that installs and leaves the restart to the user.
import { invoke, listen } from '../core/host';
import i18n from '../resources/i18n';
import type { UpdateStatus } from '../settings';

export interface UpdateOffer {
  rid: number;
  version: string;
}

type ProgressEvent =
  | { event: 'Started'; data?: { contentLength?: number } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished' };

const STATUS = 'settings.updates.status.';

/** How the host refuses a check in a build made without the updater's key: no failure. */
const UPDATES_OFF = /^(?:Error: )?updates are off\b/;

const updatesOff = (error: unknown) => UPDATES_OFF.test(String(error));

/** What the silent check came to: `off` when the build has no updates at all. */
export type SilentOutcome = 'off' | 'checked';

/** Checks, installs and restarts without showing anything; failures are only logged. */
export async function silentUpdate(): Promise<SilentOutcome> {
  try {
    const update = await invoke<UpdateOffer | null>('plugin:updater|check');
    if (!update) return 'checked';
    console.log(i18n.t(`${STATUS}bg_found`, { version: update.version }));
    await invoke('plugin:updater|download_and_install', { rid: update.rid });
    console.log(i18n.t(`${STATUS}bg_finished`));
    try {
      await invoke('relaunch');
    } catch (error) {
      console.error('Relaunch after update failed:', error);
    }
  } catch (error) {
    if (updatesOff(error)) {
      console.info(i18n.t(`${STATUS}off`));
      return 'off';
    }
    console.error(i18n.t(`${STATUS}bg_error`), error);
  }
  return 'checked';
}

let progressEvents = 0;

/** The settings window's check: each step reported through `report`; never restarts. */
export async function checkForUpdate(report: (status: UpdateStatus) => void): Promise<void> {
  let failed = false;
  const show = (status: UpdateStatus) => {
    if (!failed) report(status);
  };
  show({ key: `${STATUS}checking` });
  try {
    const update = await invoke<UpdateOffer | null>('plugin:updater|check');
    if (!update) {
      const version = await invoke<string>('plugin:app|version');
      show({ key: `${STATUS}up_to_date`, params: { version } });
      return;
    }
    show({ key: `${STATUS}found`, params: { version: update.version } });
    let size = 0;
    let downloaded = 0;
    const onEvent = `update-progress-${Date.now()}-${++progressEvents}`;
    const unlisten = await listen<ProgressEvent>(onEvent, ({ payload }) => {
      if (payload.event === 'Started') {
        size = payload.data?.contentLength ?? 0;
        show({ key: `${STATUS}downloading_started`, params: { size } });
      } else if (payload.event === 'Progress') {
        downloaded += payload.data?.chunkLength ?? 0;
        // Without an announced size there is no percentage to give.
        if (size > 0) {
          const percent = Math.round((downloaded / size) * 100);
          show({ key: `${STATUS}downloading_progress`, params: { percent } });
        }
      } else if (payload.event === 'Finished') {
        show({ key: `${STATUS}finished` });
      }
    });
    try {
      await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent });
    } finally {
      unlisten();
    }
    show({ key: `${STATUS}finished` });
  } catch (error) {
    if (updatesOff(error)) {
      report({ key: `${STATUS}off` });
    } else {
      console.error('Update check failed:', error);
      report({ key: `${STATUS}error`, params: { error: String(error) } });
    }
    failed = true;
  }
}
