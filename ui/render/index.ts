export { default as MessageText } from './MessageText';
export { default as TextFilePreview } from './TextFilePreview';
