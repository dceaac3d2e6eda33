/** The settings' switch: red with a cross when off, green with a tick when on. */
export function Toggle({
  on,
  onToggle,
  label,
  id,
}: {
  on: boolean;
  onToggle: () => void;
  label: string;
  id?: string;
}) {
  return (
    <div
      id={id}
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={`kolvane-toggle${on ? ' active' : ''}`}
      onClick={onToggle}
    >
      <div className="kolvane-toggle-knob" />
    </div>
  );
}

/** A switch with its title and description. */
export function ToggleRow({
  id,
  title,
  description,
  on,
  onToggle,
  disabled = false,
}: {
  id?: string;
  title: string;
  description?: string;
  on: boolean;
  onToggle: () => void;
  disabled?: boolean;
}) {
  return (
    <div
      className="settings-toggle-row"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 16,
        ...(disabled ? { opacity: 0.5, pointerEvents: 'none' } : {}),
      }}
    >
      <div style={{ flex: 1 }}>
        <div style={{ color: '#f2f3f5', fontWeight: 600 }}>{title}</div>
        {description && <div style={{ color: '#b5bac1', fontSize: 13 }}>{description}</div>}
      </div>
      <Toggle id={id} on={on} label={title} onToggle={() => !disabled && onToggle()} />
    </div>
  );
}
