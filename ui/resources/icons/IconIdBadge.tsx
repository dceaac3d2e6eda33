import { useId, useState } from 'react';
import type { IconProps } from './Icon';

function maskSuffix(reactId: string): string {
  const cleaned = reactId.replace(/[^A-Za-z0-9_-]/g, '');
  return cleaned || Math.random().toString(36).slice(2);
}

/** A filled badge with the letters "ID" cut out; each instance owns its mask. */
export function IconIdBadge({ size = 16, style, ...rest }: IconProps) {
  const reactId = useId();
  const [maskId] = useState(() => `id-badge-cutout-${maskSuffix(reactId)}`);
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="currentColor"
      stroke="none"
      style={{ display: 'block', color: '#1d4ed8', ...style }}
      {...rest}
    >
      <defs>
        <mask id={maskId}>
          <rect x="1" y="1" width="22" height="22" rx="3" fill="#fff" />
          <text
            x="12"
            y="12"
            textAnchor="middle"
            dominantBaseline="central"
            fontSize="15"
            fontWeight="900"
            letterSpacing="0.5"
            fontFamily="Arial, Helvetica, system-ui, sans-serif"
            fill="#000"
          >
            ID
          </text>
        </mask>
      </defs>
      <rect x="1" y="1" width="22" height="22" rx="3" mask={`url(#${maskId})`} />
    </svg>
  );
}
