import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PageBridge } from './bridge';

type Listener = (payload: unknown) => void;

function fakeBridge() {
  const calls: Array<[string, unknown]> = [];
  const listeners = new Map<string, Set<Listener>>();
  const bridge: PageBridge = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'nope') return Promise.reject('Command nope not found');
      return Promise.resolve({ echoed: args ?? null });
    },
    listen: (event, callback) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return Promise.resolve(() => listeners.get(event)!.delete(callback));
    },
    fileUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    pickFolder: () => Promise.resolve('/music'),
    openUrl: () => Promise.resolve(),
    message: () => Promise.resolve(),
    confirm: () => Promise.resolve(true),
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  return { bridge, calls, emit };
}

async function loadWith(bridge: PageBridge | undefined) {
  vi.resetModules();
  if (bridge) (window as unknown as Record<string, unknown>).__TUNEGROVE__ = bridge;
  return import('./bridge');
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__TUNEGROVE__;
});

describe('outside the shell', () => {
  it('is not desktop and refuses calls without reaching anything', async () => {
    const client = await loadWith(undefined);
    expect(client.isDesktop).toBe(false);
    await expect(client.invoke('db_list_users')).rejects.toThrow('bridge unavailable');
    await expect(client.listen('db-changed', () => {})).rejects.toThrow('bridge unavailable');
    await expect(client.pickFolder()).resolves.toBeNull();
  });
});

describe('inside the shell', () => {
  it('sends the name and arguments and hands back the result', async () => {
    const fake = fakeBridge();
    const client = await loadWith(fake.bridge);
    expect(client.isDesktop).toBe(true);
    await expect(client.invoke('db_get_prefs', { userId: 'u_1' })).resolves.toEqual({ echoed: { userId: 'u_1' } });
    await expect(client.callDb('db_list_users')).resolves.toEqual({ echoed: null });
    expect(fake.calls).toEqual([
      ['db_get_prefs', { userId: 'u_1' }],
      ['db_list_users', undefined],
    ]);
  });

  it('passes the core rejection text through unchanged', async () => {
    const client = await loadWith(fakeBridge().bridge);
    const error = await client.invoke('nope').catch((e: unknown) => e);
    expect(error).toBe('Command nope not found');
  });

  it('delivers events until the listener unsubscribes', async () => {
    const fake = fakeBridge();
    const client = await loadWith(fake.bridge);
    const seen: unknown[] = [];
    const unlisten = await client.listen('db-changed', (payload) => seen.push(payload));
    fake.emit('db-changed', { entity: 'users', action: 'upsert', id: 'u_1' });
    unlisten();
    fake.emit('db-changed', { entity: 'users', action: 'delete', id: 'u_1' });
    expect(seen).toEqual([{ entity: 'users', action: 'upsert', id: 'u_1' }]);
  });

  it('asks the shell for local-file addresses', async () => {
    const client = await loadWith(fakeBridge().bridge);
    expect(client.localFileUrl('/music/a b.mp3')).toBe('asset://localhost/%2Fmusic%2Fa%20b.mp3');
  });
});
