// Common set-up of the navigation's component tests: English texts, and a clean store, screen and
// connection after each test.
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll, vi } from 'vitest';
import i18n from '../../resources/i18n';
import type { FakeSocket } from './fakeSocket';
import { resetStore } from './world';

export function componentTests(fake?: FakeSocket) {
  beforeAll(() => i18n.changeLanguage('en'));
  afterEach(() => {
    cleanup();
    resetStore();
    fake?.reset();
    vi.restoreAllMocks();
  });
}
