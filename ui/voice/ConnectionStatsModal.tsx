import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import type { DiagnosticStats } from '../core/records';
import { formatCallDuration } from '../core/sharedHelpers';
import { IconClose, IconInfo, IconLock } from '../resources/icons';
import { LOST_COLOR, lossColor, pingColor } from './connectionStats';
import { voicePlatform } from './platform';
import StatsStepChart from './StatsStepChart';
import {
  STATS_WIDTH,
  clampPosition,
  expectedHeight,
  minTop,
  placeByAnchor,
  type Point,
  type Viewport,
} from './statsPlacement';

/** A press on the header becomes a drag this long after it. */
export const DRAG_DELAY_MS = 80;
/** Moving farther than this (either axis) makes the press a drag rather than a click. */
export const DRAG_THRESHOLD_PX = 3;

export interface ConnectionStatsModalProps {
  isOpen: boolean;
  onClose: () => void;
  diagnosticStats: DiagnosticStats;
  /** The server answers no pings: the last ping is no longer the connection's. */
  serverLost: boolean;
  voiceTime: number;
  /** The root's: the window comes back as it was after the layout redraws from scratch. */
  expanded: boolean;
  setExpanded: (update: (expanded: boolean) => boolean) => void;
}

function anchorElement(): Element | null {
  return (
    document.querySelector('.voice-controls-panel') ?? document.querySelector('.channels-sidebar')
  );
}

function viewport(): Viewport {
  const bar = document.querySelector<HTMLElement>('.custom-titlebar');
  return {
    width: window.innerWidth,
    height: window.innerHeight,
    top: minTop(bar ? bar.getBoundingClientRect().height : undefined),
  };
}

interface Drag {
  press: Point;
  from: Point;
  active: boolean;
  timer: number;
}

/**
 * The small floating window of call statistics; drag it by its header, click it to expand. Its
 * place is forgotten when it closes.
 */
export default function ConnectionStatsModal({ isOpen, ...rest }: ConnectionStatsModalProps) {
  if (!isOpen) return null;
  return <StatsWindow {...rest} />;
}

type StatsWindowProps = Omit<ConnectionStatsModalProps, 'isOpen'>;

function StatsWindow({
  onClose,
  diagnosticStats,
  serverLost,
  voiceTime,
  expanded,
  setExpanded,
}: StatsWindowProps) {
  const { t } = useTranslation();
  const [position, setPosition] = useState<Point | null>(null);
  const [dragging, setDragging] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const chart = useRef<HTMLDivElement>(null);
  const dragged = useRef(false);
  const drag = useRef<Drag | null>(null);
  const swallowClick = useRef(false);
  const showP2P = expanded && diagnosticStats.isP2P;

  const height = useCallback(() => {
    const rendered = box.current?.offsetHeight ?? 0;
    return Math.max(rendered, expectedHeight(expanded, showP2P));
  }, [expanded, showP2P]);

  /** Placed by its anchor until the user drags it; afterwards only kept inside the window. */
  const place = useCallback(() => {
    if (!box.current) return;
    const v = viewport();
    if (dragged.current) {
      const width = box.current.offsetWidth || STATS_WIDTH;
      setPosition((p) => (p ? clampPosition(p, width, height(), v) : p));
      return;
    }
    const anchor = anchorElement()?.getBoundingClientRect() ?? null;
    setPosition(placeByAnchor(anchor, height(), v));
  }, [height]);

  // Placed when it opens, expands or collapses, when the direct or the lost line comes or goes,
  // and once more on the next frame, when its content has its final size.
  useLayoutEffect(() => {
    place();
    const platform = voicePlatform();
    const frame = platform.requestFrame(place);
    return () => platform.cancelFrame(frame);
  }, [place, serverLost]);

  useEffect(() => {
    window.addEventListener('resize', place);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(place);
    observer?.observe(anchorElement() ?? document.body);
    observer?.observe(document.body);
    return () => {
      window.removeEventListener('resize', place);
      observer?.disconnect();
    };
  }, [place]);

  useEffect(() => {
    const onMove = (e: MouseEvent) => {
      const d = drag.current;
      if (!d?.active || !box.current) return;
      const dx = e.clientX - d.press.x;
      const dy = e.clientY - d.press.y;
      if (Math.abs(dx) > DRAG_THRESHOLD_PX || Math.abs(dy) > DRAG_THRESHOLD_PX) {
        dragged.current = true;
        swallowClick.current = true;
      }
      const width = box.current.offsetWidth || STATS_WIDTH;
      setPosition(
        clampPosition({ x: d.from.x + dx, y: d.from.y + dy }, width, height(), viewport()),
      );
    };
    const onUp = () => {
      const d = drag.current;
      if (!d) return;
      voicePlatform().clearTimeout(d.timer);
      drag.current = null;
      setDragging(false);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [height]);

  const onHeaderDown = (e: ReactMouseEvent) => {
    if (e.button !== 0 || !position) return;
    if (closeButton.current?.contains(e.target as Node)) return;
    const d: Drag = {
      press: { x: e.clientX, y: e.clientY },
      from: position,
      active: false,
      timer: voicePlatform().setTimeout(() => {
        d.active = true;
        setDragging(true);
      }, DRAG_DELAY_MS),
    };
    swallowClick.current = false;
    drag.current = d;
  };

  const onClick = (e: ReactMouseEvent) => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    const target = e.target as Node;
    if (closeButton.current?.contains(target) || chart.current?.contains(target)) return;
    setExpanded((x) => !x);
  };

  const ping = diagnosticStats.ping;
  const avgPing = diagnosticStats.avgPing || ping || 0;
  const outbound = diagnosticStats.outboundPacketLoss || diagnosticStats.packetLoss || 0;
  const inbound = diagnosticStats.inboundPacketLoss || 0;
  const item = (label: string, value: string, color?: string, className = 'stat-value') => (
    <div className="stat-item">
      <span className="stat-label">{t(label)}</span>
      <span className={className} style={color ? { color } : undefined}>
        {value}
      </span>
    </div>
  );
  // While the server is lost no ping is current; a number would read as one.
  const pingItem = (label: string, ms: number) =>
    serverLost ? item(label, '—', LOST_COLOR) : item(label, `${ms} ms`, pingColor(ms));

  return (
    <div
      ref={box}
      className="connection-stats-modal"
      style={{ left: position?.x ?? 0, top: position?.y ?? 0 }}
      onClick={onClick}
    >
      <div
        className={`connection-stats-header${dragging ? ' dragging' : ''}`}
        onMouseDown={onHeaderDown}
      >
        <span className="stats-title">
          {t(expanded ? 'connection_stats_extended' : 'connection_stats')}
        </span>
        <button
          ref={closeButton}
          type="button"
          className="modal-close-icon-btn"
          onClick={(e) => {
            e.stopPropagation();
            onClose();
          }}
        >
          <IconClose size={14} />
        </button>
      </div>
      <div className="connection-stats-body">
        {serverLost && (
          <div className="server-lost-badge">{t('sidebar.voice_connection_lost')}</div>
        )}
        <div className="stats-grid">
          {item('stats_time', formatCallDuration(voiceTime), undefined, 'stat-value highlight')}
          {pingItem('stats_ping', ping)}
          {expanded && pingItem('stats_avg_ping', avgPing)}
          {item('stats_outbound_loss', `${outbound.toFixed(1)}%`, lossColor(outbound))}
          {expanded && item('stats_inbound_loss', `${inbound.toFixed(1)}%`, lossColor(inbound))}
        </div>
        {expanded && (
          <div ref={chart} className="connection-stats-chart-wrapper">
            <StatsStepChart
              history={diagnosticStats.history}
              ping={ping}
              now={voicePlatform().now()}
            />
          </div>
        )}
        <div
          className={`security-status-badge ${diagnosticStats.isE2EE ? 'secured' : 'unsecured'}`}
        >
          <IconLock size={14} className="security-icon" />
          <span>
            {t(diagnosticStats.isE2EE ? 'stats_e2ee_encrypted' : 'stats_e2ee_unencrypted')}
          </span>
        </div>
        {showP2P && (
          <div className="p2p-status-badge">
            <IconInfo size={13} className="p2p-icon" />
            <span>{t('stats_p2p_active')}</span>
          </div>
        )}
      </div>
    </div>
  );
}
