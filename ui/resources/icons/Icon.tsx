import type { CSSProperties, ReactNode, SVGProps } from 'react';

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'style'> {
  size?: number;
  style?: CSSProperties;
}

export interface IconDefinition {
  name: string;
  size?: number;
  /** Outline icons stroke in the text colour; filled ones fill in it. */
  filled?: boolean;
  strokeWidth?: number;
  color?: string;
  body: ReactNode;
}

const DEFAULT_SIZE = 16;
const DEFAULT_STROKE = 2.2;

/** Builds an icon component: the caller's style and attributes win over the icon's own. */
export function defineIcon(def: IconDefinition) {
  function Icon({ size = def.size ?? DEFAULT_SIZE, style, ...rest }: IconProps) {
    const paint = def.filled
      ? { fill: 'currentColor', stroke: 'none' }
      : {
          fill: 'none',
          stroke: 'currentColor',
          strokeWidth: def.strokeWidth ?? DEFAULT_STROKE,
          strokeLinecap: 'round' as const,
          strokeLinejoin: 'round' as const,
        };
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        {...paint}
        style={{ display: 'block', ...(def.color ? { color: def.color } : {}), ...style }}
        {...rest}
      >
        {def.body}
      </svg>
    );
  }
  Icon.displayName = def.name;
  return Icon;
}
