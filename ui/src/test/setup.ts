// Runs before every test file: the page always lives inside the shell, so the fake bridge is
// there before any module reads it.
import { beforeEach } from 'vitest';
import { fake } from './fakeBridge';

// Not through core/bridge: importing it here would fix `isDesktop` before the bridge exists.
(window as unknown as Record<string, unknown>).__TUNEGROVE__ = fake().bridge;
(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  fake().reset();
  // Each test is a new start of the page, never a reload of the last one.
  sessionStorage.clear();
});
