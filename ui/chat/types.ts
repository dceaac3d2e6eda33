import type { RoomMessage } from '../core/records';

export type OpenLightbox = (
  url: string,
  downloadUrl: string,
  preview: string,
  type: string,
  name: string,
) => void;

/** The message menu: page coordinates of the right-click and its message. */
export interface MessageMenuState {
  x: number;
  y: number;
  message: RoomMessage;
}
