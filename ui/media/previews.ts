// Stand-in until the media views land: uploads go without image or video previews.
export interface ImagePreview {
  preview: string;
  width: number;
  height: number;
}

export interface VideoPoster extends ImagePreview {
  thumbnailTimestamp: number;
}

export async function makeImagePreview(file: Blob): Promise<ImagePreview | null> {
  void file;
  return null;
}

export async function captureVideoPoster(file: Blob): Promise<VideoPoster | null> {
  void file;
  return null;
}
