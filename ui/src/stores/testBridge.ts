// A shell bridge for the store tests: records what is sent, answers from per-command handlers,
// emits events. Installed before the stores load, as the shell installs its own.

import type { PageBridge } from '../core/bridge';

type Handler = (args: Record<string, unknown> | undefined) => unknown;

// A bridge that records what is sent and answers from per-command handlers.
export function installFake() {
  const calls: Array<{ cmd: string; args: Record<string, unknown> | undefined }> = [];
  const handlers = new Map<string, Handler>();
  const listeners: Array<{ event: string; callback: (payload: unknown) => void }> = [];
  const bridge: Partial<PageBridge> = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      try {
        return Promise.resolve(handlers.get(cmd)?.(args) ?? null);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: (event, callback) => {
      listeners.push({ event, callback });
      return Promise.resolve(() => void listeners.splice(listeners.findIndex((l) => l.callback === callback), 1));
    },
  };
  (window as unknown as Record<string, unknown>).__TUNEGROVE__ = bridge;
  return {
    calls,
    answer: (cmd: string, h: Handler | unknown) => handlers.set(cmd, typeof h === 'function' ? (h as Handler) : () => h),
    sent: () => calls.map((c) => c.cmd),
    emit: (event: string, payload: unknown) => listeners.filter((l) => l.event === event).forEach((l) => l.callback(payload)),
  };
}

