import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FORCE_CLOSE_MENUS_EVENT, HIDE_TOOLTIP_EVENT } from '../core/windowEvents';
import { useMenuRules, useMenuState, type MenuState } from './useMenus';

interface Harness {
  menus: MenuState;
  saved: string[];
  closeLightbox: () => void;
  hidden: number;
  closes: unknown[];
}

function setUp(signedIn = true) {
  const h = {
    saved: [],
    closeLightbox: vi.fn<() => void>(),
    hidden: 0,
    closes: [],
  } as unknown as Harness;
  const onHide = () => (h.hidden += 1);
  const onClose = (e: Event) => h.closes.push((e as CustomEvent).detail);
  window.addEventListener(HIDE_TOOLTIP_EVENT, onHide);
  window.addEventListener(FORCE_CLOSE_MENUS_EVENT, onClose);
  function Page() {
    const menus = useMenuState();
    h.menus = menus;
    useMenuRules(menus, {
      signedIn,
      handleUpdateCustomStatus: (text) => h.saved.push(text),
      closeLightbox: h.closeLightbox,
    });
    return (
      <div>
        <div className="server-icon" data-testid="guild">
          <span data-testid="guild-inner">G</span>
        </div>
        <div className="user-item" data-testid="user" />
        <p data-testid="text">Zażółć gęślą jaźń</p>
        <input data-testid="input" />
        <div contentEditable data-testid="editable" />
        <button className="control-btn" data-testid="control" />
        <div ref={menus.statusMenuRef} data-testid="panel" />
        <div ref={menus.micMenuRef} data-testid="mic-menu" />
      </div>
    );
  }
  const view = render(<Page />);
  const el = (id: string) => view.getByTestId(id);
  const cleanup = () => {
    view.unmount();
    window.removeEventListener(HIDE_TOOLTIP_EVENT, onHide);
    window.removeEventListener(FORCE_CLOSE_MENUS_EVENT, onClose);
  };
  return { h, el, cleanup };
}

let done: (() => void) | undefined;
afterEach(() => {
  done?.();
  window.getSelection()?.removeAllRanges();
});

function openAll(h: Harness) {
  act(() => {
    h.menus.setGuildContextMenu({ x: 1, y: 1, guildId: '7' });
    h.menus.setUserContextMenu({ x: 1, y: 1, username: 'bob', isDMContext: false });
    h.menus.setMicContextMenu({ x: 1, y: 1 });
    h.menus.setShowStatusMenu(true);
  });
}

const openMenus = (h: Harness) =>
  [
    h.menus.guildContextMenu && 'guild',
    h.menus.userContextMenu && 'user',
    h.menus.micContextMenu && 'mic',
    h.menus.showStatusMenu && 'status',
    h.menus.selectionMenu && 'selection',
  ].filter(Boolean);

describe('right clicks', () => {
  it.each([
    ['inside a guild icon keeps the guild menu', 'guild-inner', ['guild']],
    ['on a member row keeps the user menu', 'user', ['user']],
    ['elsewhere closes every menu', 'text', []],
  ])('%s', (_, target, left) => {
    const { h, el, cleanup } = setUp();
    done = cleanup;
    openAll(h);
    fireEvent.contextMenu(el(target));
    expect(openMenus(h)).toEqual(left);
    expect(h.closes).toEqual([{ target: el(target) }]);
  });

  it('with selected text outside inputs the copy menu opens at the click', () => {
    const { h, el, cleanup } = setUp();
    done = cleanup;
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    fireEvent(el('text'), event);
    expect(event.defaultPrevented).toBe(true);
    expect(h.menus.selectionMenu).toBeNull();

    window.getSelection()?.selectAllChildren(el('text'));
    fireEvent.contextMenu(el('text'), { clientX: 40, clientY: 50 });
    expect(h.menus.selectionMenu).toMatchObject({ text: 'Zażółć gęślą jaźń' });
    expect(h.hidden).toBeGreaterThan(0);
  });

  it.each(['input', 'editable'])(
    'in %s no menu opens, not even the web view’s; the tooltip hides',
    (id) => {
      const { h, el, cleanup } = setUp();
      done = cleanup;
      window.getSelection()?.selectAllChildren(el('text'));
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      fireEvent(el(id), event);
      expect(event.defaultPrevented).toBe(true);
      expect(h.menus.selectionMenu).toBeNull();
      expect(h.hidden).toBe(1);
    },
  );

  it('a component that took the click keeps the copy menu closed', () => {
    const { h, el, cleanup } = setUp();
    done = cleanup;
    window.getSelection()?.selectAllChildren(el('text'));
    el('user').addEventListener('contextmenu', (e) => e.preventDefault());
    fireEvent.contextMenu(el('user'));
    expect(h.menus.selectionMenu).toBeNull();
  });
});

describe('presses and keys', () => {
  it('a press outside closes the device menu (not on a control) and saves the status text', () => {
    const { h, el, cleanup } = setUp();
    done = cleanup;
    openAll(h);
    act(() => h.menus.setTempStatusText('w pracy'));
    fireEvent.mouseDown(el('mic-menu'));
    expect(openMenus(h)).toEqual(['guild', 'user', 'mic']);
    expect(h.saved).toEqual(['w pracy']);
    fireEvent.mouseDown(el('control'));
    expect(openMenus(h)).toEqual(['guild', 'user', 'mic']);
    act(() => h.menus.setShowStatusMenu(true));
    fireEvent.mouseDown(el('panel'));
    expect(openMenus(h)).toEqual(['guild', 'user', 'status']);
    expect(h.saved).toEqual(['w pracy']);
  });

  it.each([
    [true, 'text', true],
    [true, 'input', false],
    [true, 'editable', false],
    [false, 'text', false],
  ])('signed in %s: Tab on %s is blocked: %s', (signedIn, id, blocked) => {
    const { el, cleanup } = setUp(signedIn);
    done = cleanup;
    const event = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    fireEvent(el(id), event);
    expect(event.defaultPrevented).toBe(blocked);
  });

  it('Escape closes the lightbox', () => {
    const { h, cleanup } = setUp();
    done = cleanup;
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(h.closeLightbox).toHaveBeenCalledOnce();
  });

  it('a click on the root closes the status, guild, user and selection menus', () => {
    const { h, cleanup } = setUp();
    done = cleanup;
    openAll(h);
    act(() => h.menus.closeOnRootClick());
    expect(openMenus(h)).toEqual(['mic']);
  });
});
