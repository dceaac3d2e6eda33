import { act, fireEvent, render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { opacityFromAnswer } from './TitleBar';
import Tooltip from './Tooltip';
import { hideTooltip } from '../core/windowEvents';

function setUp() {
  const view = render(
    <div>
      <button data-tooltip="Wycisz" data-testid="mute">
        <span data-testid="icon">🎤</span>
      </button>
      <span data-tooltip="Wybierz emoji" data-testid="emoji" />
      <span data-tooltip="Za kursorem" data-position="cursor" data-testid="cursor" />
      <p data-testid="plain">bez podpowiedzi</p>
      <Tooltip />
    </div>,
  );
  const tip = () => view.container.querySelector('.global-tooltip-portal');
  return { view, tip, el: (id: string) => view.getByTestId(id) };
}

describe('the tooltip', () => {
  it('follows the nearest element with a text and hides elsewhere or when asked', () => {
    const { tip, el } = setUp();
    fireEvent.mouseOver(el('icon'));
    expect(tip()?.textContent).toBe('Wycisz');
    expect(tip()?.className).toBe('global-tooltip-portal top');
    // The same element keeps its tooltip and takes a changed text.
    act(() => el('mute').setAttribute('data-tooltip', 'Włącz mikrofon'));
    fireEvent.mouseOver(el('mute'));
    expect(tip()?.textContent).toBe('Włącz mikrofon');
    fireEvent.mouseOver(el('plain'));
    expect(tip()).toBeNull();
    fireEvent.mouseOver(el('mute'));
    act(() => hideTooltip());
    expect(tip()).toBeNull();
  });

  it('goes when its element goes without the pointer moving', async () => {
    const { tip, el } = setUp();
    fireEvent.mouseOver(el('icon'));
    expect(tip()?.textContent).toBe('Wycisz');
    // The panel gives way to the loading screen under a still pointer.
    act(() => el('mute').remove());
    await waitFor(() => expect(tip()).toBeNull());
  });

  it('a "cursor" tooltip follows the pointer, 20 px below it', () => {
    const { tip, el } = setUp();
    fireEvent.mouseOver(el('cursor'), { clientX: 10, clientY: 10 });
    fireEvent.mouseMove(el('cursor'), { clientX: 40, clientY: 50 });
    expect([tip()?.getAttribute('style')]).toEqual([expect.stringContaining('top: 70px')]);
  });

  it('while an emoji panel is open its own buttons show no tooltip', () => {
    const { tip, el, view } = setUp();
    const panel = document.createElement('div');
    panel.className = 'emoji-panel';
    view.container.append(panel);
    fireEvent.mouseOver(el('emoji'));
    expect(tip()).toBeNull();
    fireEvent.mouseOver(el('mute'));
    expect(tip()?.textContent).toBe('Wycisz');
  });
});

describe('the custom opacity prompt', () => {
  it.each([
    [null, null],
    ['', null],
    ['pół', null],
    ['40', 40],
    [' 35%', 35],
    ['95', 90],
    ['-5', 0],
  ])('%j gives %j', (answer, percent) => expect(opacityFromAnswer(answer)).toBe(percent));
});
