export { downloadToPath } from './downloadToPath';
export { useMediaProxyUrl } from './useMediaProxyUrl';
