// The interface's own alert, confirmation and prompt boxes. The web view's boxes stop the page's
// script while they are open (long enough, and the server drops the connection), so any folder
// asks the root's box through a window event, as it asks for a toast, and awaits the answer.

export const MESSAGE_BOX_EVENT = 'message-box';

export type MessageBox =
  | { kind: 'alert'; text: string; answer: () => void }
  | { kind: 'confirm'; text: string; answer: (yes: boolean) => void }
  | { kind: 'prompt'; text: string; defaultValue: string; answer: (text: string | null) => void };

/** Answers a box with its OK button (a prompt with the text typed into it). */
export function acceptBox(box: MessageBox, typed: string): void {
  if (box.kind === 'alert') box.answer();
  else if (box.kind === 'confirm') box.answer(true);
  else box.answer(typed);
}

/** Answers a box as its cancel button, or Escape, does. */
export function cancelBox(box: MessageBox): void {
  if (box.kind === 'alert') box.answer();
  else if (box.kind === 'confirm') box.answer(false);
  else box.answer(null);
}

function ask(box: MessageBox): void {
  const event = new CustomEvent(MESSAGE_BOX_EVENT, { detail: box, cancelable: true });
  // The root takes the box by cancelling the event; without a root nobody could ever answer.
  if (window.dispatchEvent(event)) {
    console.warn('No message box to show:', box.text);
    cancelBox(box);
  }
}

/** Shows a text with an OK button; settles once it is closed. */
export function alertDialog(text: string): Promise<void> {
  return new Promise((answer) => ask({ kind: 'alert', text, answer }));
}

/** Asks a yes-or-no question: true for OK, false for cancel, Escape or no root. */
export function confirmDialog(text: string): Promise<boolean> {
  return new Promise((answer) => ask({ kind: 'confirm', text, answer }));
}

/** Asks for a text: what was typed, or null when cancelled. */
export function promptDialog(text: string, defaultValue = ''): Promise<string | null> {
  return new Promise((answer) => ask({ kind: 'prompt', text, defaultValue, answer }));
}
