import { render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import * as Icons from './index';
import type { IconProps } from './Icon';

// name -> default size, stroke width (0 = filled), default colour
const EXPECTED: Record<string, [number, number, string]> = {
  IconInvites: [16, 2.2, '#ffffff'],
  IconUserMinus: [16, 2.2, ''],
  IconUser: [16, 2.2, 'var(--accent-color)'],
  IconHash: [16, 2.5, ''],
  IconSpeakerQuiet: [16, 2.5, ''],
  IconSpeaker: [16, 2.5, ''],
  IconPersonAdd: [18, 0, ''],
  IconNotes: [16, 2.2, ''],
  IconInfo: [24, 0, '#3b82f6'],
  IconUsers: [16, 2, ''],
  IconSettings: [16, 2.2, ''],
  IconSearch: [16, 2.2, ''],
  IconLogOut: [16, 2.2, ''],
  IconPin: [16, 2.2, ''],
  IconCheck: [16, 2.2, ''],
  IconAlert: [16, 2.2, ''],
  IconCalendar: [16, 2.2, ''],
  IconMessage: [16, 2.2, ''],
  IconCrown: [16, 2.2, ''],
  IconIdle: [16, 2.2, ''],
  IconHeadphones: [16, 2.2, ''],
  IconMic: [16, 2.2, ''],
  IconCross: [16, 2.2, ''],
  IconForward: [16, 2.2, '#3b82f6'],
  IconCopy: [16, 2.2, ''],
  IconDownload: [16, 2.2, ''],
  IconLink: [16, 2.2, ''],
  IconEdit: [16, 2.2, '#a16207'],
  IconCamera: [16, 2.2, ''],
  IconPhoneOff: [16, 2.2, ''],
  IconFile: [16, 2.2, ''],
  IconPlus: [16, 2.2, ''],
  IconSparkle: [16, 2.2, ''],
  IconCircle: [16, 2.2, ''],
  IconMonitor: [16, 2.2, ''],
  IconTrash: [16, 2.2, ''],
  IconClose: [16, 2.2, ''],
  IconEye: [16, 2.2, ''],
  IconScissors: [16, 2.2, ''],
  IconClipboard: [16, 2.2, ''],
  IconWand: [16, 2.2, ''],
  IconImage: [16, 2.2, '#f0b232'],
  IconMicSmall: [16, 2.2, '#22c55e'],
  IconFileText: [16, 2.2, '#e67e22'],
  IconSmile: [16, 2.2, '#fbbf24'],
  IconReply: [16, 2.2, '#a855f7'],
  IconIdBadge: [16, 0, '#1d4ed8'],
  IconChatLarge: [48, 1.5, 'var(--accent-color)'],
  IconUserPlus: [16, 2.2, 'var(--accent-color)'],
  IconPinOff: [16, 2.2, '#f23f42'],
  IconLock: [16, 2.2, ''],
};

// The DOM writes colours back in its own form.
function cssColor(color: string): string {
  const probe = document.createElement('div');
  probe.style.color = color;
  return probe.style.color;
}

const components = Icons as unknown as Record<string, ComponentType<IconProps>>;

function draw(name: string, props: IconProps = {}) {
  const Icon = components[name];
  return render(<Icon {...props} />).container.querySelector('svg')!;
}

describe('icon set', () => {
  it('exports exactly the listed icons', () => {
    const names = Object.keys(Icons).filter((n) => n.startsWith('Icon'));
    expect(names.sort()).toEqual(Object.keys(EXPECTED).sort());
  });

  it.each(Object.entries(EXPECTED))(
    '%s draws its own size, paint and colour',
    (name, [size, width, color]) => {
      const svg = draw(name);
      expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg.getAttribute('width')).toBe(String(size));
      expect(svg.getAttribute('height')).toBe(String(size));
      expect(svg.style.display).toBe('block');
      expect(svg.style.color).toBe(cssColor(color));
      if (width === 0) {
        expect(svg.getAttribute('fill')).toBe('currentColor');
      } else {
        expect(svg.getAttribute('fill')).toBe('none');
        expect(svg.getAttribute('stroke')).toBe('currentColor');
        expect(svg.getAttribute('stroke-width')).toBe(String(width));
        expect(svg.getAttribute('stroke-linecap')).toBe('round');
      }
      const scaled = draw(name, {
        size: 12,
        style: { color: 'red', opacity: 0.5 },
        className: 'x',
      });
      expect(scaled.getAttribute('width')).toBe('12');
      expect(scaled.style.color).toBe('red');
      expect(scaled.style.opacity).toBe('0.5');
      expect(scaled.getAttribute('class')).toBe('x');
    },
  );

  it('gives every id badge its own mask', () => {
    const { container } = render(
      <>
        <Icons.IconIdBadge />
        <Icons.IconIdBadge />
      </>,
    );
    const masks = [...container.querySelectorAll('mask')].map((m) => m.id);
    expect(masks).toHaveLength(2);
    expect(new Set(masks).size).toBe(2);
    masks.forEach((id, i) => {
      expect(id).toMatch(/^id-badge-cutout-[A-Za-z0-9_-]+$/);
      const rect = container.querySelectorAll('svg')[i].querySelector(':scope > rect')!;
      expect(rect.getAttribute('mask')).toBe(`url(#${id})`);
    });
  });

  it('draws the emblem from 16 placed paths in its three colours', () => {
    const svg = render(<Icons.LogoMark />).container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 494 494');
    expect(svg.getAttribute('width')).toBe('24');
    const paths = [...svg.querySelectorAll('path')];
    const count = (fill: string) => paths.filter((p) => p.getAttribute('fill') === fill).length;
    expect([paths.length, count('#000000'), count('#00FF00'), count('#009200')]).toEqual([
      16, 2, 9, 5,
    ]);
    expect(paths.every((p) => /^translate\(/.test(p.getAttribute('transform')!))).toBe(true);
  });
});
