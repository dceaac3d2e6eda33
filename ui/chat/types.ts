import type { RoomMessage } from '../core/records';

export type { OpenLightbox } from '../media';

/** The message menu: page coordinates of the right-click and its message. */
export interface MessageMenuState {
  x: number;
  y: number;
  message: RoomMessage;
}
