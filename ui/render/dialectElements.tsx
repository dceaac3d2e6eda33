// Small interactive elements of the message dialect.
import { useState, type MouseEvent, type ReactNode } from 'react';
import { isUnsafeLink, NO_TARGET } from './linkTarget';

const MIDDLE_BUTTON = 1;

interface ChatLinkProps {
  target: string;
  onUrlClick?: (url: string) => void;
  children: ReactNode;
}

/**
 * A link that opens in a new window. With `onUrlClick` every way of following it (click, a click
 * with a modifier, the middle button) goes to that handler instead, so chat links always pass
 * the confirmation; a target that may not be opened opens nothing.
 */
export function ChatLink({ target, onUrlClick, children }: ChatLinkProps) {
  const href = isUnsafeLink(target);
  const follow = (e: MouseEvent<HTMLAnchorElement>) => {
    if (href === NO_TARGET) {
      e.preventDefault();
    } else if (onUrlClick) {
      e.preventDefault();
      onUrlClick(href);
    }
  };
  return (
    <a
      className="chat-link"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      onClick={follow}
      onAuxClick={(e) => {
        if (e.button === MIDDLE_BUTTON) follow(e);
      }}
    >
      {children}
    </a>
  );
}

/** Hidden until the first click; nothing hides it again. */
export function Spoiler({ children }: { children: ReactNode }) {
  const [revealed, setRevealed] = useState(false);
  return (
    <span
      className={revealed ? 'spoiler-text revealed' : 'spoiler-text'}
      onClick={() => setRevealed(true)}
    >
      {children}
    </span>
  );
}

const TASK_ROW = {
  // The style sheet's task-item is a bare box; the row lays out the box and its text.
  display: 'flex',
  alignItems: 'flex-start',
  justifyContent: 'flex-start',
  gap: 8,
  width: 'auto',
  height: 'auto',
  margin: '2px 0 0 8px',
  border: 'none',
  borderRadius: 0,
} as const;

interface TaskItemProps {
  checked: boolean;
  /** Called with the box's new state when the reader may change it. */
  onToggle?: (checked: boolean) => void;
  children: ReactNode;
}

/** Always shows the state written in the text; the text itself is changed elsewhere. */
export function TaskItem({ checked, onToggle, children }: TaskItemProps) {
  return (
    <div className="task-item" style={TASK_ROW}>
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => onToggle?.(e.target.checked)}
        style={{ marginTop: 4 }}
      />
      <span style={{ flex: 1, minWidth: 0 }}>{children}</span>
    </div>
  );
}
