import type { IconProps } from './Icon';
import { EMBLEM_VIEW_BOX, emblemPaths } from './logoMarkPaths';

/** The product emblem in its own colours. */
export function LogoMark({ size = 24, style, ...rest }: IconProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox={EMBLEM_VIEW_BOX}
      style={{ display: 'block', ...style }}
      {...rest}
    >
      {emblemPaths.map((p, i) => (
        <path key={i} fill={p.fill} transform={`translate(${p.x} ${p.y})`} d={p.d} />
      ))}
    </svg>
  );
}
