// The server's message events are applied in passes rather than one by one: a burst of news is
// a few changes of the store and of the cache, and the window keeps drawing while it comes.
import type { RoomMessage } from './records';

/** How long one pass over queued events may hold the window. */
export const EVENT_SLICE_MS = 8;
/**
 * Passes follow each other at most once a frame: a burst gathers into a few passes, each one
 * change of the list to draw, while news after a quiet spell is applied at once.
 */
export const EVENT_PASS_GAP_MS = 16;
/** New messages applied as one change of the store, at most. */
export const CREATE_GROUP = 2000;
/**
 * After a pass that brought at least a screenful of news, the next one waits longer: a flood is
 * drawn a few times a second instead of at every frame, and the frames between are the window's.
 */
export const BURST_CREATES = 25;
export const BURST_PASS_GAP_MS = 125;

let bursting = false;
const burstListeners = new Set<() => void>();

/**
 * Whether news is coming in a burst (the last pass brought at least a screenful): while it does,
 * the message list draws in a render that can be spread over several tasks.
 */
export const newsBurst = {
  get: (): boolean => bursting,
  subscribe(listener: () => void): () => void {
    burstListeners.add(listener);
    return () => burstListeners.delete(listener);
  },
};

function setBursting(now: boolean): void {
  if (now === bursting) return;
  bursting = now;
  for (const listener of burstListeners) listener();
}

/**
 * One queued event. A `create` joins the new messages applied together; a `run` that is `aside`
 * does not depend on them (a notice, a map of read or newest ids), so it runs in its turn without
 * breaking their group, and of several with one `latest` key only the last runs: each carries
 * the complete state.
 */
export type QueuedEvent<C> =
  | { create: RoomMessage; ctx: C }
  | { run: () => void; aside?: boolean; latest?: string; create?: undefined };

/**
 * The message events in the order they came, applied a little later in passes: a burst of news
 * becomes a few changes of the store and of the cache instead of one per message, and a pass
 * that runs long leaves the rest to the next one, so the window keeps drawing.
 */
export class MessageEventQueue<C> {
  private events: QueuedEvent<C>[] = [];
  private scheduled = false;
  private closed = false;
  private lastPass = -Infinity;
  private lastApplied = 0;

  constructor(
    /** Applies a group of new messages that came with one context, as one change. */
    private readonly applyCreates: (group: RoomMessage[], ctx: C) => void,
    private readonly schedule: (pass: () => void, delayMs: number) => void = (pass, delayMs) =>
      setTimeout(pass, delayMs),
    private readonly now: () => number = () => performance.now(),
  ) {}

  push(event: QueuedEvent<C>): void {
    if (this.closed) return;
    this.events.push(event);
    this.plan();
  }

  private plan(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    const gap = this.lastApplied >= BURST_CREATES ? BURST_PASS_GAP_MS : EVENT_PASS_GAP_MS;
    const delay = Math.max(0, this.lastPass + gap - this.now());
    this.schedule(() => this.pass(), delay);
  }

  /** What is still queued is dropped: it belonged to a user who is gone. */
  close(): void {
    this.closed = true;
    this.events = [];
    setBursting(false);
  }

  private pass(): void {
    this.scheduled = false;
    if (this.closed) return;
    this.lastPass = this.now();
    const end = this.lastPass + EVENT_SLICE_MS;
    const lastOfKey = new Map<string, QueuedEvent<C>>();
    for (const e of this.events) if (!e.create && e.latest) lastOfKey.set(e.latest, e);
    let group: RoomMessage[] = [];
    let groupCtx: C | undefined;
    this.lastApplied = 0;
    const applyGroup = () => {
      if (groupCtx !== undefined && group.length > 0) {
        this.lastApplied += group.length;
        this.applyCreates(group, groupCtx);
      }
      group = [];
      groupCtx = undefined;
    };
    let i = 0;
    while (i < this.events.length && (group.length > 0 || this.now() < end)) {
      const event = this.events[i];
      if (event.create) {
        if (groupCtx !== event.ctx || group.length >= CREATE_GROUP) {
          applyGroup();
          if (this.now() >= end) break;
        }
        groupCtx = event.ctx;
        group.push(event.create);
      } else if (!event.latest || lastOfKey.get(event.latest) === event) {
        if (!event.aside) applyGroup();
        event.run();
      }
      i += 1;
    }
    applyGroup();
    this.events.splice(0, i);
    setBursting(this.lastApplied >= BURST_CREATES);
    if (this.events.length > 0) this.plan();
  }
}
