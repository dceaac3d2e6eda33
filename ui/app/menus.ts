// Which menus a right click or a press closes, and which elements keep their own keys.

export interface SelectionMenuState {
  x: number;
  y: number;
  text: string;
}

/** Inputs, text areas and editable elements: they keep Tab and get no copy menu. */
export function isEditable(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.closest('input, textarea, [contenteditable]:not([contenteditable="false"])') !== null
  );
}

export function isInside(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && target.closest(selector) !== null;
}

/** What a right click at `target` leaves open: the menus opened from that kind of element. */
export function survivesRightClick(target: EventTarget | null) {
  return {
    guildMenu: isInside(target, '.server-icon'),
    userMenu: isInside(target, '.user-item'),
  };
}

/** Moves a menu back inside the window when it would pass the right or bottom edge. */
export function keepMenuInside(
  at: { x: number; y: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: at.x + size.width > view.width ? at.x - size.width : at.x,
    y: at.y + size.height > view.height ? at.y - size.height : at.y,
  };
}
