// @vitest-environment node
import { expect, test } from 'vitest';
import { micProblem } from './micProblems';

test.each([
  [new DOMException('', 'NotFoundError'), 'missing'],
  [new DOMException('', 'DevicesNotFoundError'), 'missing'],
  [new DOMException('', 'OverconstrainedError'), 'missing'],
  [new DOMException('', 'NotAllowedError'), 'refused'],
  [new DOMException('', 'SecurityError'), 'refused'],
  [new DOMException('', 'NotReadableError'), 'busy'],
  [new DOMException('', 'AbortError'), 'other'],
  [new Error('NotAllowedError'), 'other'],
  ['NotFoundError', 'other'],
  [undefined, 'other'],
])('%s is %s', (error, problem) => {
  expect(micProblem(error)).toBe(problem);
});
