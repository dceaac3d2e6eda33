import { fireEvent, render } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import '../resources/i18n';
import TimestampPicker from './TimestampPicker';

function picker() {
  const onClose = vi.fn();
  const view = render(
    <TimestampPicker style="f" setStyle={() => {}} onInsert={() => {}} onClose={onClose} />,
  );
  const q = (selector: string) => view.container.querySelector<HTMLElement>(selector);
  const open = () => ({
    calendar: q('.ts-calendar') !== null,
    format: q('.custom-green-scrollbar.modal-dropdown-menu') !== null,
  });
  const toggleCalendar = () => fireEvent.click(q('[data-tooltip] svg')!.parentElement!);
  const toggleFormat = () => {
    fireEvent.mouseDown(q('.modal-dropdown-trigger')!);
    fireEvent.click(q('.modal-dropdown-trigger')!);
  };
  return { q, open, toggleCalendar, toggleFormat, onClose };
}

describe('the timestamp picker', () => {
  test('a press elsewhere in the dialog closes an open list; a press inside it does not', () => {
    const p = picker();
    p.toggleCalendar();
    fireEvent.mouseDown(p.q('.ts-calendar button')!);
    expect(p.open()).toEqual({ calendar: true, format: false });
    fireEvent.mouseDown(p.q('.ts-modal-footer')!);
    expect(p.open()).toEqual({ calendar: false, format: false });

    p.toggleFormat();
    fireEvent.mouseDown(p.q('.ts-modal-body label')!);
    expect(p.open()).toEqual({ calendar: false, format: false });
    expect(p.onClose).not.toHaveBeenCalled();
  });

  test('the two lists are never open together', () => {
    const p = picker();
    p.toggleCalendar();
    p.toggleFormat();
    expect(p.open()).toEqual({ calendar: false, format: true });
    fireEvent.mouseDown(p.q('[data-tooltip]')!);
    p.toggleCalendar();
    expect(p.open()).toEqual({ calendar: true, format: false });
  });

  test('Escape closes it', () => {
    const p = picker();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });
});
