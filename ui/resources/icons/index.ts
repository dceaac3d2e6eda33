export * from './icons';
export { IconIdBadge } from './IconIdBadge';
export { LogoMark } from './LogoMark';
export type { IconProps } from './Icon';
