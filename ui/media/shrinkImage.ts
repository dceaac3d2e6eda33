// A received image is checked and, when large, kept and shown as WebP no larger than 1200 px a
// side. The work (decoding a photo of many megapixels, drawing and encoding it) runs in a worker
// served from the app's own origin, so the page keeps its frames; where no worker can run, here.
import { fitWithin, SHRINK_QUALITY, type ShrinkAnswer, type ShrinkRequest } from './shrinkRules';
import ShrinkWorker from './shrinkWorker.ts?worker';

export { fitWithin, SHRINK_MAX_SIDE, SHRINK_QUALITY } from './shrinkRules';

/** The body does not decode as an image (an error page, a broken file): it is never kept. */
export class NotAnImage extends Error {
  constructor(reason: string) {
    super(`not an image: ${reason}`);
    this.name = 'NotAnImage';
  }
}

const ENCODE_WARNING = '[COMPRESSION] Nie udało się zmniejszyć obrazu w locie, używam oryginału:';

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('encoding failed'))),
      type,
      quality,
    ),
  );
}

/** The same work on the page's own thread, where no worker runs. */
async function prepareHere(body: Blob, shrink: boolean): Promise<Blob> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(body);
  } catch (error) {
    throw new NotAnImage(String(error));
  }
  try {
    const fit = shrink ? fitWithin(bitmap.width, bitmap.height) : null;
    if (!fit) return body;
    const canvas = document.createElement('canvas');
    canvas.width = fit.width;
    canvas.height = fit.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2D context');
    context.drawImage(bitmap, 0, 0, fit.width, fit.height);
    return await canvasBlob(canvas, 'image/webp', SHRINK_QUALITY);
  } catch (error) {
    console.warn(ENCODE_WARNING, error);
    return body;
  } finally {
    bitmap.close();
  }
}

interface Pending {
  resolve: (answer: ShrinkAnswer) => void;
  reject: (error: Error) => void;
}

/** The one worker of the page, started at the first image; null once it proved unusable. */
let worker: Worker | null | undefined;
const pending = new Map<number, Pending>();
let nextRequest = 1;

function dropWorker(reason: string): void {
  worker?.terminate();
  worker = null;
  for (const p of pending.values()) p.reject(new Error(reason));
  pending.clear();
}

function shrinkWorker(): Worker | null {
  if (worker !== undefined) return worker;
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') {
    return (worker = null);
  }
  try {
    worker = new ShrinkWorker();
  } catch (error) {
    console.warn('[COMPRESSION] Worker niedostępny, obrazy zmniejszam na stronie:', error);
    return (worker = null);
  }
  worker.onmessage = (e: MessageEvent<ShrinkAnswer>) => {
    const p = pending.get(e.data.id);
    pending.delete(e.data.id);
    p?.resolve(e.data);
  };
  worker.onerror = (e) => {
    console.warn('[COMPRESSION] Worker niedostępny, obrazy zmniejszam na stronie:', e.message);
    dropWorker('worker failed');
  };
  return worker;
}

function inWorker(w: Worker, body: Blob, shrink: boolean): Promise<ShrinkAnswer> {
  return new Promise((resolve, reject) => {
    const id = nextRequest++;
    pending.set(id, { resolve, reject });
    const request: ShrinkRequest = { id, body, shrink };
    w.postMessage(request);
  });
}

/**
 * What is kept and shown of a received image: with `shrink`, a WebP of at most 1200 px a side
 * when it is larger; otherwise the bytes as received. Rejects with NotAnImage when the body does
 * not decode.
 */
export async function prepareImage(body: Blob, shrink: boolean): Promise<Blob> {
  const w = shrinkWorker();
  if (w) {
    let answer: ShrinkAnswer | null = null;
    try {
      answer = await inWorker(w, body, shrink);
    } catch {
      // The worker went away; the page does the work.
    }
    if (answer?.kind === 'undecodable') throw new NotAnImage(answer.reason);
    if (answer?.kind === 'unshrunk') console.warn(ENCODE_WARNING, answer.reason);
    if (answer?.kind === 'shrunk') return answer.body;
    if (answer) return body;
  }
  return prepareHere(body, shrink);
}
