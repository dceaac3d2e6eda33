// Stands in for the root's message boxes: records each box's text and answers it at once.
import { acceptBox, cancelBox, MESSAGE_BOX_EVENT, type MessageBox } from '../messageBoxes';

export interface AnsweredBoxes {
  texts: string[];
  /** The next boxes' answers, in order: true accepts (a prompt with `typed`), false cancels. */
  answers: { accept: boolean; typed?: string }[];
  stop(): void;
}

/** Answers every box asked for until `stop()`; boxes without a queued answer are accepted. */
export function answerMessageBoxes(): AnsweredBoxes {
  const boxes: AnsweredBoxes = {
    texts: [],
    answers: [],
    stop: () => window.removeEventListener(MESSAGE_BOX_EVENT, onAsk),
  };
  function onAsk(event: Event) {
    event.preventDefault();
    const box = (event as CustomEvent<MessageBox>).detail;
    boxes.texts.push(box.text);
    const answer = boxes.answers.shift() ?? { accept: true };
    if (answer.accept) acceptBox(box, answer.typed ?? '');
    else cancelBox(box);
  }
  window.addEventListener(MESSAGE_BOX_EVENT, onAsk);
  return boxes;
}
