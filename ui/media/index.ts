export { downloadToPath } from './downloadToPath';
