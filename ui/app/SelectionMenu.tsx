import { useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { copyToClipboard } from '../core/sharedHelpers';
import { useEscapeClose } from '../core/useEscapeClose';
import { IconCopy } from '../resources/icons';
import { keepMenuInside, type SelectionMenuState } from './menus';
import { showToast } from '../core/windowEvents';

interface Props {
  menu: SelectionMenuState | null;
  setMenu: (menu: SelectionMenuState | null) => void;
}

/** The copy menu for text selected outside the editable fields. */
export default function SelectionMenu({ menu, setMenu }: Props) {
  const { t } = useTranslation();
  const node = useRef<HTMLDivElement>(null);
  useEscapeClose(() => setMenu(null), menu !== null);

  useLayoutEffect(() => {
    const el = node.current;
    if (!el || !menu) return;
    // Layout size: the opening animation scales the box, its place must not.
    const at = keepMenuInside(
      { x: menu.x - window.scrollX, y: menu.y - window.scrollY },
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    el.style.left = `${at.x}px`;
    el.style.top = `${at.y}px`;
  }, [menu]);

  if (!menu) return null;
  const copy = async () => {
    setMenu(null);
    // Only a copy that happened is reported as done.
    if (await copyToClipboard(menu.text)) showToast(t('common.copied'));
  };
  return (
    <div
      ref={node}
      className="guild-context-menu selection-context-menu"
      style={{ left: menu.x, top: menu.y }}
      onClick={(e) => e.stopPropagation()}
    >
      <div className="context-item" onClick={() => void copy()}>
        <span>{t('formatting_context_menu.copy')}</span>
        <IconCopy size={16} />
      </div>
    </div>
  );
}
