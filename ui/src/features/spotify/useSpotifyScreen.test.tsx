// The Spotify screen's flows without its layout, against the fake bridge: a second account under
// "Nouveau / libre" keeps the saved profile as it was and gets its own import, and the figure of
// an import held for the panel and the rail's dock alike.
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SpotifyStatus } from '../../lib/records';
import { fake as sharedFake, settle } from '../../test/fakeBridge';
import { enteredProviders, lea, statusOf } from '../../test/spotifyScreens';
import type { SpotifyScreen } from './useSpotifyScreen';

const fake = sharedFake();
vi.setConfig({ testTimeout: 20_000 });
const firstApp = '0123456789abcdef0123456789abcdef';
const secondApp = 'fedcba9876543210fedcba9876543210';

/** The first account: saved, linked once, its dictionary holding 120 likes, now disconnected. */
const perso = {
  id: 'p_perso',
  userId: 'u_lea',
  name: 'Perso',
  clientId: firstApp,
  createdAt: 1,
  lastUsedAt: 2,
  displayName: 'Ana',
  avatarUrl: null,
  lastSyncedAt: 5,
  likedCount: 120,
  artistCount: 40,
  groupCount: 3,
  isActive: true,
};

/** The hook inside the real providers, once the user has entered. */
async function mountScreen() {
  vi.resetModules();
  const wrapper = await enteredProviders();
  const { useSpotifyScreen } = await import('./useSpotifyScreen');
  const jobs = await import('../../stores/jobs');
  const hook = renderHook(() => useSpotifyScreen() as SpotifyScreen | undefined, { wrapper });
  await waitFor(() => expect(hook.result.current?.status.busy).toBeNull());
  return { screen: () => hook.result.current!, jobs };
}

/** The profile rows the core holds after the page's writes, by id: the stored one, then each row sent. */
function storedRows(): Record<string, [string, string]> {
  const rows: Record<string, [string, string]> = { [perso.id]: [perso.name, perso.clientId] };
  for (const call of fake.calls)
    if (call.cmd === 'db_upsert_spotify_profile') {
      const p = call.args!.profile as { id: string; name: string; clientId: string };
      rows[p.id] = [p.name, p.clientId];
    }
  return rows;
}

beforeEach(() => {
  sessionStorage.clear();
  fake.answer('db_list_users', [lea]);
  fake.answer('db_upsert_user', (args: Record<string, unknown> | undefined) => args?.user);
  fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: false });
  fake.answer('db_list_spotify_profiles', [perso]);
  fake.answer('db_list_spotify_imports', []);
  fake.answer('db_list_scans', []);
  fake.answer('activate_spotify_profile', statusOf().knowledge);
  fake.answer('spotify_status_summary', statusOf({}, { likedCount: 120, artistCount: 40 }));
  fake.answer('spotify_status', statusOf({}, { likedCount: 120, artistCount: 40 }));
  fake.answer('spotify_resume_session', () => {
    throw 'Aucune session Spotify à reprendre.';
  });
});

afterEach(cleanup);

describe('a second account under "Nouveau / libre"', () => {
  it('typing and saving leave the saved profile as it was and make a new one', async () => {
    const { screen } = await mountScreen();
    expect(screen().editor.selectedProfileId).toBe('p_perso');
    act(() => screen().editor.chooseSaved(''));
    act(() => screen().editor.typeProfileName('DJ'));
    act(() => screen().editor.typeClientId(secondApp));
    await settle();
    expect(storedRows()['p_perso']).not.toEqual(['Perso', secondApp]);
    expect(screen().connection.knownAccount).toBe(false);

    await act(async () => {
      screen().editor.save();
      await settle();
    });
    const rows = storedRows();
    expect(rows['p_perso']).toEqual(['Perso', firstApp]);
    expect(Object.values(rows)).toContainEqual(['DJ', secondApp]);
    expect(screen().editor.profiles.map((p) => p.name).sort()).toEqual(['DJ', 'Perso']);
    expect(screen().editor.selectedProfile?.name).toBe('DJ');
  });

  it('connecting imports the new account instead of taking the first one’s likes for it', async () => {
    fake.answer('spotify_connect', statusOf({ connected: true, clientId: secondApp }, { displayName: 'Bo' }));
    fake.answer('spotify_sync_likes', statusOf({ connected: true, clientId: secondApp }, { displayName: 'Bo', likedCount: 7, artistCount: 3 }));
    const { screen } = await mountScreen();
    act(() => screen().editor.chooseSaved(''));
    act(() => screen().editor.typeProfileName('DJ'));
    act(() => screen().editor.typeClientId(secondApp));
    await act(async () => {
      await screen().connection.connect();
    });
    expect(fake.sent()).toContain('spotify_sync_likes');
    const rows = storedRows();
    expect(rows['p_perso']).toEqual(['Perso', firstApp]);
    expect(Object.values(rows)).toContainEqual(['DJ', secondApp]);
    expect(screen().editor.selectedProfile).toMatchObject({ name: 'DJ', likedCount: 7 });
  });
});

describe('the selected profile’s own dictionary', () => {
  /** The core's answers follow the profile the page asserted last: only Perso has a dictionary. */
  function coreByProfile() {
    let active = perso.id;
    fake.answer('activate_spotify_profile', (args: Record<string, unknown> | undefined) => {
      active = String(args?.profileId);
      return statusOf().knowledge;
    });
    const own = () => (active === perso.id ? statusOf({}, { likedCount: 120, artistCount: 40 }) : statusOf());
    fake.answer('spotify_status_summary', own);
    fake.answer('spotify_status', own);
  }
  const snapshots = () =>
    fake.calls.filter((c) => c.cmd === 'db_upsert_spotify_import').map((c) => (c.args!.import as { likedCount: number }).likedCount);

  it('a second profile saved, then connected for the first time, is imported and shown as new', async () => {
    coreByProfile();
    fake.answer('spotify_connect', statusOf({ connected: true, clientId: secondApp }, { displayName: 'Bo' }));
    fake.answer('spotify_sync_likes', statusOf({ connected: true, clientId: secondApp }, { displayName: 'Bo', likedCount: 7, artistCount: 3 }));
    const { screen } = await mountScreen();
    expect([screen().connection.knownAccount, screen().connection.likes]).toEqual([true, 120]);
    act(() => screen().editor.chooseSaved(''));
    act(() => screen().editor.typeProfileName('DJ'));
    act(() => screen().editor.typeClientId(secondApp));
    await act(async () => {
      screen().editor.save();
      await settle();
    });
    expect(screen().editor.selectedProfile?.name).toBe('DJ');
    expect([screen().connection.knownAccount, screen().connection.mainLabel]).toEqual([false, 'Connecter Spotify et importer mes likes']);
    await act(async () => {
      await screen().connection.connect();
    });
    expect(fake.sent()).toContain('spotify_sync_likes');
    expect(snapshots()).toEqual([7]);
  });

  it('after a disconnection the profile keeps no client id, and a profile chosen elsewhere writes none back', async () => {
    fake.answer('spotify_disconnect', statusOf({}, { likedCount: 120, artistCount: 40 }));
    const { screen } = await mountScreen();
    await act(async () => {
      await screen().connection.disconnect();
    });
    expect(screen().editor.clientId).toBe('');
    const { profileSelectedBus } = await import('../../core/buses');
    const from = fake.calls.length;
    await act(async () => {
      profileSelectedBus.emit({ id: perso.id });
      await settle();
    });
    await waitFor(() => expect(screen().status.busy).toBeNull());
    expect(storedRows()[perso.id]).toEqual(['Perso', '']);
    const count = (cmd: string) => fake.sent().slice(from).filter((c) => c === cmd).length;
    expect([count('activate_spotify_profile'), count('db_upsert_spotify_profile')]).toEqual([1, 0]);
  });
});

describe('the figure of a running import', () => {
  it('never goes down when the enrichment phases begin, and the dock reads the same figure', async () => {
    let finish!: (s: SpotifyStatus) => void;
    fake.answer('spotify_sync_likes', () => new Promise<SpotifyStatus>((resolve) => (finish = resolve)));
    const { screen, jobs } = await mountScreen();
    await act(async () => {
      void screen().job.update();
      await settle();
    });
    const shown: Array<[number | null, number | undefined]> = [];
    for (const payload of [
      { phase: 'likes', done: 2, total: 3, label: 'Titres likés 100/150' },
      { phase: 'likes', done: 3, total: 3, label: '150 titres likés' },
      { phase: 'artists', done: 0, total: 4, label: 'Classement des artistes…' },
      { phase: 'enrich', done: 0, total: 1, label: 'Préparation — on repère les artistes sans genre…' },
      { phase: 'related', done: 5, total: 10, label: 'Artistes proches — croisement des goûts… 5/10' },
    ]) {
      act(() => fake.emit('spotify-sync-progress', payload));
      const job = jobs.listJobs().find((j) => j.id === 'spotify-sync');
      shown.push([screen().job.percent, job?.done]);
    }
    expect(shown).toEqual([
      [33.3, 33.3],
      [50, 50],
      [51, 51],
      [51, 51],
      [77, 77],
    ]);
    expect(jobs.listJobs().find((j) => j.id === 'spotify-sync')?.detail).toBe('5/10');
    await act(async () => {
      finish(statusOf({ connected: true }, { likedCount: 150 }));
      await settle();
    });
    expect(screen().job.percent).toBeNull();
    expect(jobs.listJobs()).toEqual([]);
  });

  it('an enrichment starts from its own first step', async () => {
    fake.answer('spotify_enrich_knowledge', () => new Promise<SpotifyStatus>(() => {}));
    const { screen, jobs } = await mountScreen();
    await act(async () => {
      void screen().job.complete();
      await settle();
    });
    expect([screen().status.busy, screen().job.percent]).toEqual(['enrich', 0]);
    act(() => fake.emit('spotify-sync-progress', { phase: 'related', done: 5, total: 10, label: '' }));
    expect([screen().job.percent, jobs.listJobs()[0]?.done]).toEqual([54, 54]);
  });
});
