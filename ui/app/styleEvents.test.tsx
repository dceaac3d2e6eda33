import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { STYLE_EVENTS, keepStyleEventsOut } from './styleEvents';

afterEach(cleanup);

test('transition and animation events stop before the page; other events pass, and the undo lets them through', () => {
  const styleHandler = vi.fn();
  const onClick = vi.fn();
  const view = render(
    <div
      onTransitionEnd={styleHandler}
      onTransitionRun={styleHandler}
      onAnimationIteration={styleHandler}
      onClick={onClick}
    >
      <span className="ring" />
    </div>,
  );
  const ring = view.container.querySelector('.ring')!;
  const fire = (type: string) => ring.dispatchEvent(new Event(type, { bubbles: true }));

  const undo = keepStyleEventsOut();
  for (const type of STYLE_EVENTS) fire(type);
  fire('click');
  expect(styleHandler).not.toHaveBeenCalled();
  expect(onClick).toHaveBeenCalledTimes(1);

  undo();
  fire('transitionend');
  expect(styleHandler).toHaveBeenCalledTimes(1);
});
