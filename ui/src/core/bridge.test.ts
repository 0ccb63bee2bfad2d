import { afterEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fakeBridge';

const key = '__TUNEGROVE__';

async function freshBridgeModule() {
  vi.resetModules();
  return import('./bridge');
}

afterEach(() => {
  (window as unknown as Record<string, unknown>)[key] = fake().bridge;
});

describe('outside the shell', () => {
  it('is not desktop and refuses calls without reaching anything', async () => {
    delete (window as unknown as Record<string, unknown>)[key];
    const client = await freshBridgeModule();
    expect(client.isDesktop).toBe(false);
    await expect(client.invoke('db_list_users')).rejects.toThrow('bridge unavailable');
    await expect(client.listen('db-changed', () => {})).rejects.toThrow('bridge unavailable');
    await expect(client.pickFolder()).resolves.toBeNull();
  });
});

describe('inside the shell', () => {
  it('sends the name and arguments and hands back the result', async () => {
    const client = await freshBridgeModule();
    fake().answer('db_get_prefs', (args: unknown) => ({ echoed: args }));
    expect(client.isDesktop).toBe(true);
    await expect(client.invoke('db_get_prefs', { userId: 'u_1' })).resolves.toEqual({ echoed: { userId: 'u_1' } });
    await expect(client.callDb('db_list_users')).resolves.toBeNull();
    expect(fake().calls).toEqual([
      { cmd: 'db_get_prefs', args: { userId: 'u_1' } },
      { cmd: 'db_list_users', args: undefined },
    ]);
  });

  it('passes the core rejection text through unchanged', async () => {
    const client = await freshBridgeModule();
    fake().answer('nope', () => {
      throw 'Command nope not found';
    });
    expect(await client.invoke('nope').catch((e: unknown) => e)).toBe('Command nope not found');
  });

  it('delivers events until the listener unsubscribes', async () => {
    const client = await freshBridgeModule();
    const seen: unknown[] = [];
    const unlisten = await client.listen('db-changed', (payload) => seen.push(payload));
    fake().emit('db-changed', { entity: 'users', action: 'upsert', id: 'u_1' });
    unlisten();
    fake().emit('db-changed', { entity: 'users', action: 'delete', id: 'u_1' });
    expect(seen).toEqual([{ entity: 'users', action: 'upsert', id: 'u_1' }]);
  });

  it('asks the shell for local-file addresses', async () => {
    const client = await freshBridgeModule();
    expect(client.localFileUrl('/music/a b.mp3')).toBe('http://asset.localhost/%2Fmusic%2Fa%20b.mp3');
  });
});
