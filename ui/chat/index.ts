export { default as ChatArea, type ChatAreaProps } from './ChatArea';
export { formatShortDateTime } from './format';
export { quickEmojis } from './quickEmojis';
export { scrollMessageIntoView } from './scrollMessageIntoView';
