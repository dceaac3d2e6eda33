export { default as ChatArea, type ChatAreaProps } from './ChatArea';
export { formatShortDateTime } from './format';
export { scrollMessageIntoView } from './scrollMessageIntoView';
