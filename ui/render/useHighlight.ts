// Highlighting that waits for its block to come near the screen. The block shows its code plain
// until then; the coloured runs hold the same text in the same font, so the swap moves nothing
// around it.
import { useEffect, useMemo, useState, type RefObject } from 'react';
import { loadGrammar } from './grammars';
import { highlightSegments, readySegments, type CodeSegment } from './highlighter';
import { whenNearScreen } from './nearScreen';

/** The work done in one task before the window gets its turn again. */
const SLICE_MS = 8;

const jobs: (() => void)[] = [];
let running = false;

/** Runs queued highlighting in slices, so many blocks coming into view never hold the window. */
function runJobs(): void {
  const start = performance.now();
  while (jobs.length > 0 && performance.now() - start < SLICE_MS) jobs.shift()!();
  running = jobs.length > 0;
  if (running) setTimeout(runJobs, 0);
}

function enqueue(job: () => void): void {
  jobs.push(job);
  if (!running) {
    running = true;
    setTimeout(runJobs, 0);
  }
}

interface Highlighted {
  code: string;
  language: string;
  segments: CodeSegment[];
}

/**
 * The code's runs in the highlighter's `language`: at once when no highlighting is needed (plain
 * text, or a result already kept), else plain until the element of `target` comes near the
 * screen, its grammar is loaded and its turn in the queue comes.
 */
export function useHighlight(
  code: string,
  language: string,
  target: RefObject<Element | null>,
): CodeSegment[] {
  const ready = useMemo(() => readySegments(code, language), [code, language]);
  const [done, setDone] = useState<Highlighted | null>(null);
  const pending = ready === undefined;

  useEffect(() => {
    const element = target.current;
    if (!pending || !element) return;
    let cancelled = false;
    const stopWatching = whenNearScreen(element, () => {
      void loadGrammar(language).then((loaded) => {
        if (!loaded || cancelled) return;
        enqueue(() => {
          if (!cancelled) setDone({ code, language, segments: highlightSegments(code, language) });
        });
      });
    });
    return () => {
      cancelled = true;
      stopWatching();
    };
  }, [code, language, pending, target]);

  const plain = useMemo(() => [{ text: code }], [code]);
  if (ready) return ready;
  return done && done.code === code && done.language === language ? done.segments : plain;
}
