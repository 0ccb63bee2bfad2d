import { describe, expect, it } from 'vitest';
import { fake, settle } from '../test/fakeBridge';
import { analysesChangedBus, profileSelectedBus } from './buses';
import { onDbChanged, onSpotifySyncProgress } from './events';

describe('the shared db-changed registration', () => {
  it('two early subscribers share one listener and both receive each event', async () => {
    const seen: string[] = [];
    const stopA = onDbChanged((p) => seen.push(`a:${p.entity}`));
    const stopB = onDbChanged((p) => seen.push(`b:${p.entity}`));
    await settle();
    expect(fake().listenCalls).toBe(1);
    fake().emit('db-changed', { entity: 'users', action: 'upsert', id: 'u_1' });
    expect(seen).toEqual(['a:users', 'b:users']);
    stopA();
    stopB();
    expect(fake().listenerCount('db-changed')).toBe(0);
  });

  it('a subscription after the last one left registers again and receives later events', async () => {
    onDbChanged(() => {})();
    await settle();
    const seen: unknown[] = [];
    const stop = onDbChanged((p) => seen.push(p.entity));
    await settle();
    fake().emit('db-changed', { entity: 'library_scans', action: 'save', id: 'a-1' });
    expect(seen).toEqual(['library_scans']);
    expect(fake().listenerCount('db-changed')).toBe(1);
    stop();
  });

  it('leaving before the registration lands removes the listener all the same', async () => {
    onDbChanged(() => {})();
    await settle();
    expect(fake().listenerCount('db-changed')).toBe(0);
  });

  it('the progress listeners resolve to their unsubscribe function', async () => {
    const seen: number[] = [];
    const stop = await onSpotifySyncProgress((p) => seen.push(p.done));
    fake().emit('spotify-sync-progress', { phase: 'likes', done: 3, total: 9, label: '' });
    stop();
    fake().emit('spotify-sync-progress', { phase: 'likes', done: 4, total: 9, label: '' });
    expect(seen).toEqual([3]);
  });
});

describe('buses', () => {
  it('call every subscriber synchronously, in sequence, until it leaves', () => {
    const seen: string[] = [];
    const stop = analysesChangedBus.subscribe(() => seen.push('one'));
    analysesChangedBus.subscribe(() => seen.push('two'));
    analysesChangedBus.emit();
    stop();
    analysesChangedBus.emit();
    expect(seen).toEqual(['one', 'two', 'two']);
    const picked: unknown[] = [];
    profileSelectedBus.subscribe((p) => picked.push(p));
    profileSelectedBus.emit({ id: 'p_1' });
    expect(picked).toEqual([{ id: 'p_1' }]);
  });
});
