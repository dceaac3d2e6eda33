// The name index of a directory on one page for the benchmark: what telling names apart costs.
import { nameIndex, nameKeys, tagOf } from '../../ui/core/userText';

type Directory = Record<string, { username: string; nickname: string; status: string }>;

/** Milliseconds `work` takes. */
function time(work: () => void): number {
  const start = performance.now();
  work();
  return performance.now() - start;
}

declare global {
  interface Window {
    bench: Record<string, (users?: Directory) => number>;
  }
}

window.bench = {
  // The first name of the page: the confusable table read, the normalizer and patterns made ready.
  firstName: () => time(() => nameKeys('Zoë Łukasz \u0410\u043B\u0438\u0441\u0430')),
  // The first index of the page: every name's keys worked out.
  build: (users) => time(() => nameIndex(users!)),
  // Every member's tag, as the members column and the chat ask for them.
  tags: (users) =>
    time(() => {
      const index = nameIndex(users!);
      for (const username in users) tagOf(index, username);
    }),
};
