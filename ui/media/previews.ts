// The still previews an upload puts into its attachment: a small WebP of an image, and a poster
// frame of a video, skipping dark opening frames.

export interface ImagePreview {
  /** A WebP data URL. */
  preview: string;
  width: number;
  height: number;
}

export interface VideoPoster extends ImagePreview {
  /** Seconds into the video of the frame used. */
  thumbnailTimestamp: number;
}

export const PREVIEW_MAX_SIDE = 480;
const IMAGE_PREVIEW_QUALITY = 0.5;
const POSTER_QUALITY = 0.6;
const DARK_LUMA = 15;
/** Every 10th pixel: 4 bytes each. */
const SAMPLE_STRIDE = 40;
const POSTER_STEP_S = 0.2;
const POSTER_LAST_TRY_S = 3;

const previewScale = (width: number, height: number) =>
  Math.min(1, PREVIEW_MAX_SIDE / width, PREVIEW_MAX_SIDE / height);

/** A canvas of the source scaled to fit 480 px, or null when it has no picture to draw. */
function drawScaled(
  source: CanvasImageSource,
  width: number,
  height: number,
): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D | null } | null {
  const scale = previewScale(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = Math.trunc(width * scale);
  canvas.height = Math.trunc(height * scale);
  if (canvas.width === 0 || canvas.height === 0) return null;
  const context = canvas.getContext('2d');
  context?.drawImage(source, 0, 0, canvas.width, canvas.height);
  return { canvas, context };
}

/** Whether the mean luma of every 10th pixel is below 15; unreadable counts as dark. */
export function isMostlyDark(canvas: HTMLCanvasElement): boolean {
  const context = canvas.getContext('2d');
  if (!context) return true;
  try {
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let sum = 0;
    let count = 0;
    for (let i = 0; i < data.length; i += SAMPLE_STRIDE) {
      sum += 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2];
      count += 1;
    }
    return sum / (count || 1) < DARK_LUMA;
  } catch {
    return true;
  }
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image did not decode'));
    image.src = src;
  });
}

/** A still WebP preview of an image (a GIF's first frame), at most 480 px a side; null on failure. */
export async function makeImagePreview(file: Blob): Promise<ImagePreview | null> {
  try {
    const image = await loadImage(await readAsDataUrl(file));
    const drawn = drawScaled(image, image.naturalWidth, image.naturalHeight);
    if (!drawn?.context) return null;
    const { canvas } = drawn;
    return {
      preview: canvas.toDataURL('image/webp', IMAGE_PREVIEW_QUALITY),
      width: canvas.width,
      height: canvas.height,
    };
  } catch {
    return null;
  }
}

/**
 * A poster of a video: the first frame from 0 s on, every 0.2 s, that is not mostly dark (the
 * frame near 3 s when all are); null when the video cannot be read.
 */
export function captureVideoPoster(file: Blob): Promise<VideoPoster | null> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const video = document.createElement('video');
    video.muted = true;
    video.autoplay = false;
    let position = 0;
    let settled = false;
    const finish = (result: VideoPoster | null) => {
      if (settled) return;
      settled = true;
      URL.revokeObjectURL(url);
      resolve(result);
      video.removeAttribute('src');
      video.load();
    };
    video.addEventListener('loadeddata', () => (video.currentTime = 0), { once: true });
    video.addEventListener('seeked', () => {
      if (settled) return;
      const drawn = drawScaled(video, video.videoWidth, video.videoHeight);
      if (!drawn?.context) return finish(null);
      const { canvas } = drawn;
      if (isMostlyDark(canvas) && position < POSTER_LAST_TRY_S && position < video.duration) {
        // Steps kept to tenths: 0.2 added five times is not 1 in binary.
        position = Math.round((position + POSTER_STEP_S) * 10) / 10;
        video.currentTime = position;
        return;
      }
      finish({
        preview: canvas.toDataURL('image/webp', POSTER_QUALITY),
        width: canvas.width,
        height: canvas.height,
        thumbnailTimestamp: position,
      });
    });
    video.addEventListener('error', () => finish(null));
    video.src = url;
  });
}
