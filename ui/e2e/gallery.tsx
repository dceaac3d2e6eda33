// A page of every icon and a few style-sheet pieces, built only for the end-to-end check.
import { createRoot } from 'react-dom/client';
import type { ComponentType } from 'react';
import '../resources/styles.css';
import * as Icons from '../resources/icons';
import type { IconProps } from '../resources/icons';

const icons = Object.entries(Icons as unknown as Record<string, ComponentType<IconProps>>);

function Gallery() {
  return (
    <div className="app-root" style={{ overflow: 'auto' }}>
      <div className="custom-titlebar">
        <div className="titlebar-center">
          <img className="titlebar-logo" src="/kolvane-logo.png" alt="" />
          <span className="titlebar-title">Kolvane</span>
        </div>
      </div>
      <div className="app-container" style={{ height: 220 }}>
        <div className="servers-sidebar">
          <div className="server-icon active">
            <Icons.LogoMark size={28} />
          </div>
        </div>
        <div className="chat-area">
          <div className="chat-header">
            <Icons.IconHash /> Ogólny
          </div>
          <div style={{ display: 'flex', gap: 12, padding: 16, alignItems: 'center' }}>
            <div className="kolvane-toggle active">
              <div className="kolvane-toggle-knob" />
            </div>
            <div className="kolvane-toggle">
              <div className="kolvane-toggle-knob" />
            </div>
            <div className="spinner" />
            <span className="mention">@Bobby &lt;h1&gt;Tables&lt;/h1&gt;</span>
            <button className="msg-action-btn shift-only" id="shift-only">
              <Icons.IconIdBadge />
            </button>
            <img src="/kolvane-logo.png" alt="" width={64} height={64} id="emblem-image" />
          </div>
        </div>
        <div className="online-sidebar membersWrap">Members</div>
      </div>
      <div
        id="icon-grid"
        style={{ display: 'grid', gridTemplateColumns: 'repeat(9, 1fr)', gap: 8, padding: 16 }}
      >
        {icons.map(([name, Icon]) => (
          <div
            key={name}
            className="icon-cell"
            data-name={name}
            style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 4 }}
          >
            <Icon size={name === 'LogoMark' ? 32 : undefined} />
            <span style={{ fontSize: 10, color: '#949ba4' }}>{name}</span>
          </div>
        ))}
      </div>
      <div className="global-toast" style={{ top: 'auto', bottom: 16 }}>
        Toast
        <div className="global-toast-progress" />
      </div>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Gallery />);
