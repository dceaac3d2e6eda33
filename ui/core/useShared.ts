import { useState } from 'react';
import { shareEqual } from './directoryMerge';

/**
 * `value`, or the earlier value where it is equal to it (in whole or in part): a list or record
 * derived anew on every directory update keeps its identity while its content stays the same, so
 * a memoised reader skips drawing. `share` says what is equal (deeply, by default).
 */
export function useShared<T>(value: T, share: (prev: T, next: T) => T = shareEqual): T {
  const [kept, setKept] = useState(value);
  const shared = share(kept, value);
  // Kept for the next render the way React keeps state derived from props.
  if (shared !== kept) setKept(shared);
  return shared;
}
