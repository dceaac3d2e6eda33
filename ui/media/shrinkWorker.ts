// The worker of the image shrinking: decodes a received image, and draws and encodes a large
// one as WebP, off the page's thread.
import { fitWithin, SHRINK_QUALITY, type ShrinkAnswer, type ShrinkRequest } from './shrinkRules';

const answer = (message: ShrinkAnswer) => postMessage(message);

async function prepare({ id, body, shrink }: ShrinkRequest): Promise<void> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(body);
  } catch (error) {
    return answer({ id, kind: 'undecodable', reason: String(error) });
  }
  try {
    const fit = shrink ? fitWithin(bitmap.width, bitmap.height) : null;
    if (!fit) return answer({ id, kind: 'keep' });
    const canvas = new OffscreenCanvas(fit.width, fit.height);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2D context');
    context.drawImage(bitmap, 0, 0, fit.width, fit.height);
    const webp = await canvas.convertToBlob({ type: 'image/webp', quality: SHRINK_QUALITY });
    answer({ id, kind: 'shrunk', body: webp });
  } catch (error) {
    answer({ id, kind: 'unshrunk', reason: String(error) });
  } finally {
    bitmap.close();
  }
}

onmessage = (e: MessageEvent<ShrinkRequest>) => void prepare(e.data);
