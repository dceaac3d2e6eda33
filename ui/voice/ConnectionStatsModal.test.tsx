import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { initialDiagnosticStats } from '../core/records';
import i18n from '../resources/i18n';
import ConnectionStatsModal from './ConnectionStatsModal';
import { withFakePlatform } from './testing/fakePlatform';

const platform = withFakePlatform();
afterEach(cleanup);

const stats = { ...initialDiagnosticStats(), ping: 151, outboundPacketLoss: 5.1, isP2P: true };

function Expandable({ onClose, serverLost }: { onClose: () => void; serverLost: boolean }) {
  const [expanded, setExpanded] = useState(false);
  return (
    <ConnectionStatsModal
      isOpen
      onClose={onClose}
      diagnosticStats={stats}
      serverLost={serverLost}
      voiceTime={3600}
      expanded={expanded}
      setExpanded={setExpanded}
    />
  );
}

function open(onClose = () => {}, serverLost = false) {
  return render(
    <>
      <div className="custom-titlebar" />
      <Expandable onClose={onClose} serverLost={serverLost} />
    </>,
  );
}

const modal = () => document.querySelector<HTMLElement>('.connection-stats-modal')!;
const header = () => document.querySelector<HTMLElement>('.connection-stats-header')!;
const at = () => [parseFloat(modal().style.left), parseFloat(modal().style.top)];
const title = () => document.querySelector('.stats-title')!.textContent;

/** Presses the header, holds past the drag delay, moves by (dx, dy), releases and clicks. */
function drag(dx: number, dy: number) {
  fireEvent.mouseDown(header(), { button: 0, clientX: 100, clientY: 100 });
  act(() => platform().advance(80));
  fireEvent.mouseMove(window, { clientX: 100 + dx, clientY: 100 + dy });
  fireEvent.mouseUp(window);
  fireEvent.click(header());
}

describe('ConnectionStatsModal', () => {
  test('renders nothing while closed', () => {
    render(
      <ConnectionStatsModal
        isOpen={false}
        onClose={() => {}}
        diagnosticStats={stats}
        serverLost={false}
        voiceTime={0}
        expanded={false}
        setExpanded={() => {}}
      />,
    );
    expect(modal()).toBeNull();
  });

  test('shows the time, coloured ping and loss; expanded, the chart and the direct line', () => {
    open();
    expect(screen.getByText('01:00:00').className).toBe('stat-value highlight');
    expect(screen.getByText('151 ms').style.color).toBe('rgb(242, 63, 67)');
    expect(screen.getByText('5.1%').style.color).toBe('rgb(242, 63, 67)');
    expect(document.querySelector('.security-status-badge.unsecured')).not.toBeNull();
    expect(document.querySelector('.p2p-status-badge')).toBeNull();
    expect(document.querySelector('.server-lost-badge')).toBeNull();
    fireEvent.click(modal());
    expect(title()).toBe(i18n.t('connection_stats_extended'));
    expect(document.querySelector('.stats-step-chart')).not.toBeNull();
    expect(document.querySelector('.p2p-status-badge')).not.toBeNull();
    // Clicks in the chart do not collapse it; the close button closes without flipping.
    fireEvent.click(document.querySelector('.stats-step-chart')!);
    expect(title()).toBe(i18n.t('connection_stats_extended'));
  });

  test('while the server is lost it says so and shows no ping, neither the last nor the average', () => {
    open(() => {}, true);
    fireEvent.click(modal());
    expect(document.querySelector('.server-lost-badge')?.textContent).toBe(
      i18n.t('sidebar.voice_connection_lost'),
    );
    const values = [...document.querySelectorAll<HTMLElement>('.stat-value')];
    expect(values.map((v) => v.textContent)).toEqual(['01:00:00', '—', '—', '5.1%', '0.0%']);
    expect(values[1].style.color).toBe('rgb(242, 63, 67)');
  });

  test('placed below the title bar at the bottom left without a voice panel', () => {
    open();
    // jsdom: a 1024 x 768 window, elements without size.
    expect(at()).toEqual([32, 768 - 180 - 12]);
  });

  test('a drag of 2 px is a click; one of 10 px moves it and it stays there, clamped', () => {
    open();
    const [x, y] = at();
    drag(2, 0);
    expect(title()).toBe(i18n.t('connection_stats_extended'));
    // Not dragged: placed again for the expanded height (with the direct line).
    expect(at()).toEqual([32, 768 - 370 - 12]);
    drag(10, -10);
    expect(title()).toBe(i18n.t('connection_stats_extended'));
    expect(at()).toEqual([42, 768 - 370 - 22]);
    act(() => window.dispatchEvent(new Event('resize')));
    expect(at()).toEqual([42, 768 - 370 - 22]);
    // Dragged far off the window it stays inside, below the title bar.
    drag(-5000, -5000);
    expect(at()).toEqual([0, 4]);
    expect([x, y]).toEqual([32, 768 - 180 - 12]);
  });

  test('the close button closes without flipping', () => {
    let closed = 0;
    open(() => (closed += 1));
    fireEvent.click(document.querySelector('.modal-close-icon-btn')!);
    expect(closed).toBe(1);
    expect(title()).toBe(i18n.t('connection_stats'));
  });
});
