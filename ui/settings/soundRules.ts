// The sound tab's small rules: number fields, the level bar and the meter's colour bands.
import { THRESHOLD_MIN_DB } from '../core/settingsRecords';

/** The bar under the threshold slider spans -60 dB (empty) to 0 dB (full). */
export const LEVEL_BAR_FLOOR_DB = -60;
// The slider spans what a stored threshold is brought into.
export const THRESHOLD_SLIDER_MIN_DB = THRESHOLD_MIN_DB;

/** A typed volume: digits only, empty reads as 0, above the maximum reads as the maximum. */
export function typedVolume(text: string, max: number): number {
  const digits = text.replace(/\D/g, '');
  if (!digits) return 0;
  return Math.min(max, parseInt(digits, 10));
}

/** How much of the level bar a level fills, in percent. */
export function levelBarPercent(db: number): number {
  const share = ((db - LEVEL_BAR_FLOOR_DB) / -LEVEL_BAR_FLOOR_DB) * 100;
  return Math.min(100, Math.max(0, share));
}

const GREEN = '#23a559';
const AMBER = '#f0b232';
const RED = '#f23f43';

/** The meter's bands: green to `greenTo` %, amber to 85 %, red to the end. */
export function meterBands(greenTo: number): string {
  return (
    `linear-gradient(to right, ${GREEN} 0%, ${GREEN} ${greenTo}%, ${AMBER} ${greenTo}%, ` +
    `${AMBER} 85%, ${RED} 85%, ${RED} 100%)`
  );
}

export const LEVEL_ABOVE_COLOR = AMBER;
export const LEVEL_BELOW_COLOR = '#4f545c';
