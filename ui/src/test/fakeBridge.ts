// The fake shell bridge every test shares: it records each command sent, answers from handlers
// a test sets, and emits events on demand. setup.ts installs it before any module loads, as the
// shell does, so `isDesktop` holds in tests as in the window.
// It stands in for the shell's bridge, src/host/bridge.js: what a call resolves or rejects with
// must match there.

import type { PageBridge } from '../core/bridge';

export interface SentCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

type Handler = (args: Record<string, unknown> | undefined) => unknown;

export class FakeBridge {
  calls: SentCall[] = [];
  handlers = new Map<string, Handler>();
  listeners = new Map<string, Set<(payload: unknown) => void>>();
  listenCalls = 0;
  folderAnswers: Array<string | null> = [];
  folderOptions: unknown[] = [];
  confirmAnswers: boolean[] = [];
  confirmed: Array<[string, unknown]> = [];

  readonly bridge: PageBridge = {
    invoke: (cmd, args) => {
      this.calls.push({ cmd, args });
      const handler = this.handlers.get(cmd);
      try {
        return Promise.resolve(handler ? handler(args) : null);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    invokePieces: (cmd, argsPieces) => {
      let args: Record<string, unknown>;
      try {
        args = JSON.parse(argsPieces.join('')) as Record<string, unknown>;
      } catch (error) {
        return Promise.reject(String(error));
      }
      return this.bridge.invoke(cmd, args);
    },
    listen: (event, callback) => {
      this.listenCalls++;
      if (!this.listeners.has(event)) this.listeners.set(event, new Set());
      this.listeners.get(event)!.add(callback);
      return Promise.resolve(() => void this.listeners.get(event)?.delete(callback));
    },
    fileUrl: (path) => `http://asset.localhost/${encodeURIComponent(path)}`,
    pickFolder: (options) => {
      this.folderOptions.push(options);
      return Promise.resolve(this.folderAnswers.shift() ?? null);
    },
    openUrl: () => Promise.resolve(),
    message: () => Promise.resolve(),
    confirm: (text, options) => {
      this.confirmed.push([text, options]);
      return Promise.resolve(this.confirmAnswers.shift() ?? false);
    },
  };

  /** Answers `cmd` with a value, or with what `handler` returns or throws (a rejection). */
  answer(cmd: string, handler: Handler | unknown): void {
    this.handlers.set(cmd, typeof handler === 'function' ? (handler as Handler) : () => handler);
  }

  emit(event: string, payload: unknown): void {
    for (const callback of Array.from(this.listeners.get(event) ?? [])) callback(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** The names sent, in sequence. */
  sent(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  reset(): void {
    this.calls = [];
    this.handlers.clear();
    this.listeners.clear();
    this.listenCalls = 0;
    this.folderAnswers = [];
    this.folderOptions = [];
    this.confirmAnswers = [];
    this.confirmed = [];
  }
}

const key = '__tunegroveFake';

/** The shared fake (installed by setup.ts). */
export function fake(): FakeBridge {
  const g = globalThis as unknown as Record<string, FakeBridge | undefined>;
  if (!g[key]) g[key] = new FakeBridge();
  return g[key]!;
}

/** Lets the promises already settled run their continuations. */
export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
