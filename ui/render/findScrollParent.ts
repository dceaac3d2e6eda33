const SCROLLS = /auto|scroll/;

/** The nearest element from `element` up that scrolls and has something to scroll, else the window. */
export function findScrollParent(element: Element | null | undefined): Element | Window {
  for (let at = element; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    const overflow = style.overflow + style.overflowY + style.overflowX;
    if (SCROLLS.test(overflow) && at.scrollHeight > at.clientHeight) return at;
  }
  return window;
}
