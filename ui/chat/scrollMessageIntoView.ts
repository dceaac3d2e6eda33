import { revealMessage } from './messageWindow';

function drawnElement(wanted: string): HTMLElement | null {
  for (const el of document.querySelectorAll<HTMLElement>('[data-id]')) {
    if (el.getAttribute('data-id') === wanted) return el;
  }
  return null;
}

/**
 * The drawn element of a message, looked up in the whole document; a message of the open list
 * that lies outside its drawn part is drawn first.
 */
export function findMessageElement(id: string | number): HTMLElement | null {
  const wanted = String(id);
  const drawn = drawnElement(wanted);
  if (drawn || !revealMessage(wanted)) return drawn;
  return drawnElement(wanted);
}

/** Brings a message into view with the least movement of its list. */
export function scrollMessageIntoView(element: HTMLElement): void {
  const container = element.closest<HTMLElement>('.chat-messages');
  if (!container) {
    element.scrollIntoView({ behavior: 'smooth', block: 'center' });
    return;
  }
  const box = element.getBoundingClientRect();
  const view = container.getBoundingClientRect();
  if (box.top >= view.top && box.bottom <= view.bottom) return;
  let delta: number;
  if (box.height > view.height || box.top < view.top) delta = box.top - view.top;
  else delta = box.bottom - view.bottom;
  container.scrollBy({ top: delta, behavior: 'smooth' });
}

/** Marks an element for a while (a highlight animation of the style sheet). */
export function flashClass(element: HTMLElement, className: string, ms: number): void {
  element.classList.add(className);
  setTimeout(() => element.classList.remove(className), ms);
}
