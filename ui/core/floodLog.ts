// An error another party can cause at will (a peer's bad signalling) is written once, then only
// counted: a flood of them must not flood the log.

/** How long after a written error more of its kind are only counted. */
export const FLOOD_WINDOW_MS = 10_000;

type Schedule = (callback: () => void, ms: number) => unknown;

export class FloodLog {
  private counted = 0;
  private open = false;

  constructor(
    private readonly label: string,
    private readonly schedule: Schedule = (callback, ms) => setTimeout(callback, ms),
    private readonly windowMs = FLOOD_WINDOW_MS,
  ) {}

  /** Nothing written or counted in the last window: the log may be dropped. */
  get quiet(): boolean {
    return !this.open;
  }

  /** Writes the error when none of its kind was written in the window, else counts it. */
  error(...details: unknown[]): void {
    if (this.open) {
      this.counted += 1;
      return;
    }
    console.error(this.label, ...details);
    this.startWindow();
  }

  private startWindow(): void {
    this.open = true;
    this.schedule(() => {
      const counted = this.counted;
      this.counted = 0;
      this.open = false;
      if (counted === 0) return;
      console.error(this.label, `powtórzeń w ciągu ${this.windowMs / 1000} s: ${counted}`);
      // A flood that goes on gets one line a window.
      this.startWindow();
    }, this.windowMs);
  }
}
