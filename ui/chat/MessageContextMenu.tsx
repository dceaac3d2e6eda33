import type { MouseEvent, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoomMessage } from '../core/records';
import {
  IconAlert,
  IconCopy,
  IconEdit,
  IconFile,
  IconForward,
  IconIdBadge,
  IconReply,
  IconSmile,
  IconTrash,
} from '../resources/icons';
import type { MessageMenuState } from './types';
import { useEscapeClose } from '../core/useEscapeClose';

export const MESSAGE_MENU_Z = 100000;

export interface MessageContextMenuProps {
  menu: MessageMenuState;
  username: string;
  onClose: () => void;
  onReply: (message: RoomMessage) => void;
  onEdit: (id: string) => void;
  onDelete: (id: string, immediate: boolean) => void;
  onCopy: (text: string) => void;
}

/** Beyond the middle of the window the menu opens towards the window's middle. */
export function menuPlacement(x: number, y: number, width: number, height: number) {
  return {
    ...(x > width / 2 ? { right: width - x } : { left: x }),
    ...(y > height / 2 ? { bottom: height - y } : { top: y }),
  };
}

export default function MessageContextMenu(props: MessageContextMenuProps) {
  const { t } = useTranslation();
  const { menu, onClose } = props;
  useEscapeClose(onClose);
  const m = menu.message;
  const own = m.author === props.username;
  const id = String(m.id);
  const item = (
    key: string,
    label: string,
    icon: ReactNode,
    act: (e: MouseEvent) => void,
    className = '',
  ) => (
    <div
      key={key}
      className={`context-item ${className}`.trim()}
      onClick={(e) => {
        act(e);
        onClose();
      }}
    >
      <span>{label}</span>
      {icon}
    </div>
  );
  const nothing = () => {};
  return (
    <div
      className="guild-context-menu message-context-menu"
      onClick={(e) => e.stopPropagation()}
      style={{
        position: 'fixed',
        zIndex: MESSAGE_MENU_Z,
        ...menuPlacement(menu.x, menu.y, window.innerWidth, window.innerHeight),
      }}
    >
      {item('react', t('chat_area.add_reaction'), <IconSmile size={16} />, nothing)}
      {item('reply', t('chat_area.reply'), <IconReply size={16} />, () => props.onReply(m))}
      {own &&
        (m.type ?? 'text') === 'text' &&
        item('edit', t('chat_area.edit'), <IconEdit size={16} />, () => props.onEdit(id))}
      {item('forward', t('chat_area.forward'), <IconForward size={16} />, nothing)}
      <div className="context-separator" />
      {!!m.text &&
        item(
          'copy',
          t('chat_area.copy_message'),
          <IconCopy size={16} style={{ color: '#d4a373' }} />,
          () => props.onCopy(m.text),
        )}
      {item('link', t('chat_area.copy_link'), <IconFile size={16} />, nothing)}
      {own &&
        item(
          'delete',
          t('chat_area.delete_message'),
          <IconTrash size={16} />,
          (e) => props.onDelete(id, e.shiftKey),
          'danger',
        )}
      {item(
        'report',
        t('chat_area.report_message'),
        <IconAlert size={16} style={{ color: '#f23f42' }} />,
        nothing,
        'danger',
      )}
      <div className="context-separator" />
      {item('id', t('chat_area.copy_id'), <IconIdBadge size={16} />, () => props.onCopy(id))}
    </div>
  );
}
