// Stand-in until the media views land: every attachment may load at once.
export type LoadCallback = (mayLoad: boolean) => void;

export const mediaScheduler = {
  register(...args: [fileId: string, msgType: string, element: Element, callback: LoadCallback]) {
    args[3](true);
  },
  unregister(fileId: string): void {
    void fileId;
  },
  markThumbnailLoaded(fileId: string): void {
    void fileId;
  },
  prioritize(fileId: string): void {
    void fileId;
  },
  observeContainer(container: Element): () => void {
    void container;
    return () => {};
  },
};
