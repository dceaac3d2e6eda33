import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { HIDE_TOOLTIP_EVENT } from '../core/windowEvents';
import i18n from '../resources/i18n';
import {
  anchorPoint,
  clampTooltip,
  CURSOR_OFFSET,
  tooltipPosition,
  type Point,
  type TooltipPosition,
} from './tooltip';

interface Shown {
  text: string;
  x: number;
  y: number;
  pos: TooltipPosition;
  target: Element;
}

/** How long after a click the element under the pointer is looked at again. */
const CLICK_RECHECK_MS = 50;
/** Tooltips that would cover the emoji panel they belong to. */
const EMOJI_PANEL_KEYS = ['chat_area.time_selector_tooltip', 'chat_area.select_emoji_tooltip'];

function hiddenByEmojiPanel(text: string): boolean {
  if (!document.querySelector('.emoji-panel')) return false;
  return EMOJI_PANEL_KEYS.some((key) => i18n.t(key) === text);
}

/** The one tooltip, drawn for whichever element under the pointer carries `data-tooltip`. */
export default function Tooltip() {
  const [shown, setShown] = useState<Shown | null>(null);
  const current = useRef<Shown | null>(null);
  const node = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const show = (next: Shown | null) => {
      current.current = next;
      setShown(next);
    };
    const evaluate = (target: EventTarget | null, pointer?: Point) => {
      const el = target instanceof Element ? target.closest('[data-tooltip]') : null;
      const text = el?.getAttribute('data-tooltip');
      if (!el || !text || hiddenByEmojiPanel(text)) {
        if (current.current) show(null);
        return;
      }
      const now = current.current;
      if (now && now.target === el && now.pos !== 'cursor') {
        if (now.text !== text) show({ ...now, text });
        return;
      }
      const pos = tooltipPosition(el.getAttribute('data-position'));
      const at = anchorPoint(pos, el.getBoundingClientRect(), pointer);
      show({ text, pos, target: el, ...at });
    };
    const onOver = (e: MouseEvent) => evaluate(e.target, { x: e.clientX, y: e.clientY });
    const onMove = (e: MouseEvent) => {
      const now = current.current;
      if (now?.pos === 'cursor') show({ ...now, x: e.clientX, y: e.clientY + CURSOR_OFFSET });
    };
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const onClick = (e: MouseEvent) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        // Not every engine under test has it; a browser always does.
        evaluate(document.elementFromPoint?.(e.clientX, e.clientY) ?? null);
      }, CLICK_RECHECK_MS);
      timers.add(timer);
    };
    const onHide = () => {
      if (current.current) show(null);
    };
    window.addEventListener('mouseover', onOver);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('click', onClick, true);
    window.addEventListener(HIDE_TOOLTIP_EVENT, onHide);
    return () => {
      window.removeEventListener('mouseover', onOver);
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('click', onClick, true);
      window.removeEventListener(HIDE_TOOLTIP_EVENT, onHide);
      for (const timer of timers) clearTimeout(timer);
    };
  }, []);

  // The element can go without the pointer moving (the panel gives way to the loading screen or
  // the sign-in page): its tooltip goes with it.
  useEffect(() => {
    const target = shown?.target;
    if (!target) return;
    const observer = new MutationObserver(() => {
      if (target.isConnected || current.current?.target !== target) return;
      current.current = null;
      setShown(null);
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [shown?.target]);

  // Placed before paint, so a tooltip near an edge never flashes outside the window.
  useLayoutEffect(() => {
    const el = node.current;
    if (!el || !shown) return;
    const rect = el.getBoundingClientRect();
    const place = clampTooltip(
      shown.pos,
      shown,
      { width: rect.width, height: rect.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    el.style.left = `${place.x}px`;
    el.style.top = `${place.y}px`;
    for (const [name, value] of [
      ['--arrow-left', place.arrowLeft],
      ['--arrow-top', place.arrowTop],
    ] as const) {
      if (value === null) el.style.removeProperty(name);
      else el.style.setProperty(name, value);
    }
  }, [shown]);

  if (!shown) return null;
  return (
    <div
      ref={node}
      className={`global-tooltip-portal ${shown.pos}`}
      style={{ left: shown.x, top: shown.y }}
      role="tooltip"
    >
      {shown.text}
    </div>
  );
}
