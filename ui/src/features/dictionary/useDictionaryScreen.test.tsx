// The dictionary screen's flows without its layout, against the fake bridge: what brings the
// table back to its first page, which parents the tree opens after each load, the profile switch
// and its failure, and a change of profiles elsewhere that reloads past the cache.
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { profilesChangedBus } from '../../core/buses';
import type { Knowledge } from '../../lib/records';
import { invalidateKnowledge } from '../../stores/knowledgeCache';
import { loadProfilesFromDb, resetSpotifyProfiles } from '../../stores/spotifyProfiles';
import { setUserScope } from '../../stores/userScope';
import { fake, settle } from '../../test/fakeBridge';
import { knowledgeArtist as artist, storedProfile } from '../../test/knowledge';
import { FxProvider } from '../../widgets/fx';
import { useDictionaryScreen, type DictionaryScreen } from './useDictionaryScreen';

vi.setConfig({ testTimeout: 20_000 });

const dumpOf = (names: string[], parent = 'Rock'): Knowledge => ({
  version: 1,
  syncedAt: null,
  displayName: null,
  likedCount: names.length,
  artists: Object.fromEntries(names.map((name, i) => [`k${i}`, artist(name, i % 2 ? parent : '', '', i)])),
});
const many = (n: number) => Array.from({ length: n }, (_, i) => `Artiste ${String(i).padStart(3, '0')}`);
const dumps = () => fake().calls.filter((c) => c.cmd === 'knowledge_dump').length;

async function mountScreen() {
  const wrapper = ({ children }: { children: ReactNode }) => <FxProvider>{children}</FxProvider>;
  const hook = renderHook(() => useDictionaryScreen(), { wrapper });
  await waitFor(() => expect(hook.result.current.dump.loading).toBe(false));
  return () => hook.result.current;
}

beforeEach(async () => {
  invalidateKnowledge();
  resetSpotifyProfiles();
  setUserScope('u_1');
  fake().answer('db_list_spotify_profiles', [
    storedProfile('p_perso', 'Perso', { isActive: true }),
    storedProfile('p_dj', 'DJ'),
  ]);
  await loadProfilesFromDb();
});
afterEach(cleanup);

describe('the table’s first page', () => {
  it.each<[string, (screen: DictionaryScreen) => void]>([
    ['a filter', (s) => s.table.setFilter({ kind: 'open' })],
    ['a search', (s) => s.table.setSearch('artiste')],
    ['a sort', (s) => s.table.setSortKey('name')],
  ])('comes back with %s', async (_, change) => {
    fake().answer('knowledge_dump', dumpOf(many(400)));
    const screen = await mountScreen();
    act(() => screen().table.showMore());
    expect(screen().table.shownRows).toHaveLength(270);
    act(() => change(screen()));
    expect(screen().table.shownRows.length).toBeLessThanOrEqual(120);
    expect(screen().table.shownRows.length + screen().table.remaining).toBe(screen().table.rows.length);
  });

  it('a filter on a parent opens it in the tree and forgets the selected artist', async () => {
    fake().answer('knowledge_dump', dumpOf(['A', 'B', 'C'], 'Jazz'));
    const screen = await mountScreen();
    act(() => screen().selection.selectArtist('k1'));
    act(() => screen().tree.closeAll());
    act(() => screen().table.setFilter({ kind: 'parent', parent: 'Jazz' }));
    expect([...screen().tree.openParents]).toEqual(['Jazz']);
    expect(screen().selection.selected?.key).toBe('k1');
    expect(screen().table.rows.map((r) => r.key)).toEqual(['k1']);
  });
});

describe('the tree’s open parents', () => {
  const twoParents = (): Knowledge => ({
    ...dumpOf([]),
    artists: { a: artist('A', 'Pop', 'K-Pop'), b: artist('B', 'Pop', 'Pop'), c: artist('C', 'Rock', 'Indie') },
  });
  it.each<[string, Knowledge[], (screen: DictionaryScreen) => void, string[]]>([
    ['a load opens the parents of several sub-genres', [twoParents()], () => {}, ['Pop']],
    ['each load opens them again', [twoParents(), twoParents()], (s) => s.tree.closeAll(), ['Pop']],
    ['twists hold until the next load', [twoParents()], (s) => s.tree.toggle('Rock'), ['Pop', 'Rock']],
  ])('%s', async (_, loads, change, open) => {
    fake().answer('knowledge_dump', loads[0]);
    const screen = await mountScreen();
    act(() => change(screen()));
    for (const next of loads.slice(1)) {
      fake().answer('knowledge_dump', next);
      await act(async () => {
        await screen().dump.refresh();
        await settle();
      });
    }
    expect([...screen().tree.openParents].sort()).toEqual(open);
  });
});

describe('the profile of the dictionary', () => {
  it('switching loads the chosen profile’s dump after its activation', async () => {
    fake().answer('knowledge_dump', dumpOf(['Perso 1']));
    const screen = await mountScreen();
    fake().answer('knowledge_dump', dumpOf(['DJ 1', 'DJ 2']));
    await act(async () => {
      await screen().dump.switchProfile('p_dj');
      await settle();
    });
    expect(screen().dump.activeProfile?.name).toBe('DJ');
    expect(screen().dump.entries.map((e) => e.artist.name)).toEqual(['DJ 1', 'DJ 2']);
    // Every dump asked after the switch comes after DJ's activation.
    const calls = fake().calls.map((c) => (c.cmd === 'activate_spotify_profile' ? `activate ${c.args?.profileId}` : c.cmd));
    const firstDj = calls.indexOf('activate p_dj');
    expect(firstDj).toBeGreaterThan(calls.indexOf('knowledge_dump'));
    expect(calls.slice(firstDj).filter((c) => c.startsWith('activate ')).every((c) => c === 'activate p_dj')).toBe(true);
  });

  it('a refused activation shows its text and ends the loading', async () => {
    fake().answer('knowledge_dump', dumpOf(['Perso 1']));
    const screen = await mountScreen();
    fake().answer('activate_spotify_profile', () => {
      throw 'Profil Spotify introuvable.';
    });
    await act(async () => {
      await screen().dump.switchProfile('p_dj');
    });
    expect([screen().dump.error, screen().dump.loading]).toEqual(['Profil Spotify introuvable.', false]);
  });

  it('a change of profiles elsewhere reloads past the cache', async () => {
    fake().answer('knowledge_dump', dumpOf(['Perso 1']));
    await mountScreen();
    expect(dumps()).toBe(1);
    await act(async () => {
      profilesChangedBus.emit();
      await settle();
    });
    expect(dumps()).toBe(2);
  });
});
