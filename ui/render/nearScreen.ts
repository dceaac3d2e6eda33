// Work that waits for its element to come near the screen: a long channel's code blocks and link
// previews cost nothing until the reader scrolls to them. One observer serves every element.
import { useEffect, useState, type RefObject } from 'react';

/** Elements this close to the screen count as shown, so their work is done before they are. */
const AHEAD_MARGIN = '300px 0px';

const callbacks = new Map<Element, () => void>();
let observer: IntersectionObserver | undefined;

/** Calls `onNear` once when the element comes near the screen; answers a cancel function. */
export function whenNearScreen(element: Element, onNear: () => void): () => void {
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const callback = callbacks.get(entry.target);
        callbacks.delete(entry.target);
        observer?.unobserve(entry.target);
        callback?.();
      }
    },
    { rootMargin: AHEAD_MARGIN },
  );
  callbacks.set(element, onNear);
  observer.observe(element);
  return () => {
    callbacks.delete(element);
    observer?.unobserve(element);
  };
}

/** Whether the element of `target` has come near the screen since it was first drawn. */
export function useNearScreen(target: RefObject<Element | null>): boolean {
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = target.current;
    if (near || !element) return;
    return whenNearScreen(element, () => setNear(true));
  }, [near, target]);
  return near;
}
