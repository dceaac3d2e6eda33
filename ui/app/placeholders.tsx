// Stand-ins for the children of the main layout until their areas exist. Each takes the
// properties the root hands the real component; a shown column is its empty element. An area
// that lands switches the root's import to its own folder and deletes its entries here.
import type { LightboxImage } from './lightbox';

export type SetState<T> = (value: T | ((previous: T) => T)) => void;

export interface LightboxProps {
  lightboxImage: LightboxImage | null;
  setLightboxImage: (image: LightboxImage | null) => void;
  lightboxBlobUrl: string | null;
  isLightboxLoading: boolean;
  lightboxError: boolean;
  setLightboxError: SetState<boolean>;
}

export function Lightbox(_: LightboxProps) {
  return null;
}
