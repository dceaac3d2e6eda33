// React listens at its root for every transition and animation event, and each one it gets costs
// a walk of the component tree. The interface handles none of them, yet a call coming up starts
// dozens of transitions (rings, guild icons) while the page must also answer the call's peers.

/** The transition and animation events the page fires as styles change. */
export const STYLE_EVENTS = [
  'transitionrun',
  'transitionstart',
  'transitionend',
  'transitioncancel',
  'animationstart',
  'animationiteration',
  'animationend',
  'animationcancel',
] as const;

const stop = (event: Event) => event.stopPropagation();

/**
 * Stops the style events at `target` (the window) before they reach the page, so that no
 * component's handler sees them. Answers the undo.
 */
export function keepStyleEventsOut(target: EventTarget = window): () => void {
  for (const type of STYLE_EVENTS) target.addEventListener(type, stop, true);
  return () => {
    for (const type of STYLE_EVENTS) target.removeEventListener(type, stop, true);
  };
}
