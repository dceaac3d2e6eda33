import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { alertDialog, confirmDialog, promptDialog } from '../core/messageBoxes';
import { useEscapeClose } from '../core/useEscapeClose';
import '../resources/i18n';
import MessageBoxes from './MessageBoxes';

const box = () => document.querySelector<HTMLElement>('[role="alertdialog"]');
const click = (selector: string) => fireEvent.click(document.querySelector(selector)!);
const escape = () => fireEvent.keyDown(document.activeElement ?? window, { key: 'Escape' });

describe('the interface’s own message boxes', () => {
  test.each<[string, () => Promise<unknown>, () => void, unknown]>([
    ['confirm, OK', () => confirmDialog('Usunąć?'), () => click('.message-box-ok'), true],
    ['confirm, cancel', () => confirmDialog('Usunąć?'), () => click('.message-box-cancel'), false],
    ['confirm, Escape', () => confirmDialog('Usunąć?'), escape, false],
    ['prompt, OK', () => promptDialog('Ile?', '0'), () => click('.message-box-ok'), '0'],
    ['prompt, cancel', () => promptDialog('Ile?', '0'), () => click('.message-box-cancel'), null],
    ['prompt, Escape', () => promptDialog('Ile?', '0'), escape, null],
    ['alert, OK', () => alertDialog('Gotowe'), () => click('.message-box-ok'), undefined],
    ['alert, Escape', () => alertDialog('Gotowe'), escape, undefined],
  ])('%s', async (_, ask, answer, expected) => {
    render(<MessageBoxes />);
    let answered = false;
    const result = ask().then((value) => {
      answered = true;
      return value;
    });
    await screen.findByRole('alertdialog');
    expect(answered).toBe(false);
    act(() => answer());
    expect(await result).toEqual(expected);
    expect(box()).toBeNull();
  });

  test('a prompt returns what was typed, Enter included; its text is shown as text', async () => {
    render(<MessageBoxes />);
    const answer = promptDialog('<b>Podaj</b> wartość (0-90):', '0');
    const input = await screen.findByDisplayValue('0');
    expect(document.activeElement).toBe(input);
    expect(box()!.textContent).toContain('<b>Podaj</b> wartość (0-90):');
    expect(box()!.querySelector('b')).toBeNull();
    fireEvent.change(input, { target: { value: '45' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(await answer).toBe('45');
  });

  test('boxes asked together come one at a time, in order; focus returns afterwards', async () => {
    const { getByText } = render(
      <>
        <button>composer</button>
        <MessageBoxes />
      </>,
    );
    getByText('composer').focus();
    const first = alertDialog('pierwszy');
    const second = confirmDialog('drugi');
    await screen.findByText('pierwszy');
    expect(document.querySelectorAll('[role="alertdialog"]')).toHaveLength(1);
    expect(document.activeElement?.className).toContain('message-box-ok');
    act(() => click('.message-box-ok'));
    await first;
    await screen.findByText('drugi');
    act(() => click('.message-box-ok'));
    expect(await second).toBe(true);
    expect(document.activeElement).toBe(getByText('composer'));
  });

  test('Escape answers the box, not the dialog beneath it', async () => {
    const closeBelow = vi.fn();
    function Below() {
      useEscapeClose(closeBelow);
      return null;
    }
    render(
      <>
        <Below />
        <MessageBoxes />
      </>,
    );
    const answer = confirmDialog('Na pewno?');
    await screen.findByRole('alertdialog');
    act(() => escape());
    expect(await answer).toBe(false);
    expect(closeBelow).not.toHaveBeenCalled();
    act(() => escape());
    expect(closeBelow).toHaveBeenCalledTimes(1);
  });

  test('without the root a confirmation is a no and a prompt is cancelled', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await confirmDialog('Usunąć?')).toBe(false);
    expect(await promptDialog('Ile?', '5')).toBeNull();
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });
});
