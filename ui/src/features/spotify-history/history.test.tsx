// The Spotify history and the rail's profile stack against the fake bridge: the profile filter
// and its empty state, reopening a snapshot whose profile is gone, forgetting one, and the rail's
// one-profile click, order and menu.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbSpotifyImport, DbSpotifyProfile } from '../../lib/records';
import { loadImportsFromDb, resetImportHistory } from '../../stores/importHistory';
import { activeSpotifyProfile, loadProfilesFromDb, resetSpotifyProfiles } from '../../stores/spotifyProfiles';
import { setUserScope } from '../../stores/userScope';
import { fake, settle } from '../../test/fakeBridge';
import { storedProfile as profile } from '../../test/knowledge';
import { FxProvider } from '../../widgets/fx';
import { RailProfileStack } from './RailProfileStack';
import { SpotifyHistoryView } from './SpotifyHistoryView';

vi.setConfig({ testTimeout: 20_000 });


const snapshot = (id: string, profileId: string, profileName: string, fields: Partial<DbSpotifyImport> = {}): DbSpotifyImport => ({
  id,
  userId: 'u_1',
  profileId,
  profileName,
  displayName: null,
  avatarUrl: null,
  savedAt: Date.now() - 120_000,
  syncedAt: null,
  likedCount: 42,
  artistCount: 4,
  classifiedArtists: 3,
  groupCount: 2,
  topGenres: [{ genre: 'Rock', folder: 'Rock', artistCount: 2, likes: 30 }],
  isActive: false,
  ...fields,
});

async function seed(profiles: DbSpotifyProfile[], imports: DbSpotifyImport[] = []) {
  fake().answer('db_list_spotify_profiles', profiles);
  fake().answer('db_list_spotify_imports', imports);
  await loadProfilesFromDb();
  await loadImportsFromDb();
  fake().calls = [];
}

async function mount(node: React.ReactNode) {
  await act(async () => {
    render(<FxProvider>{node}</FxProvider>);
  });
  // The history's placeholder curtain lifts after 180 ms.
  await act(() => new Promise((r) => setTimeout(r, 300)));
}

const click = async (element: HTMLElement) =>
  act(async () => {
    fireEvent.click(element);
    await settle();
  });
const lastToast = () => {
  const toasts = document.querySelectorAll('.toast');
  const t = toasts[toasts.length - 1];
  return [t?.querySelector('.toast-title')?.textContent, t?.querySelector('.toast-body')?.textContent];
};
const activations = () => fake().calls.filter((c) => c.cmd === 'activate_spotify_profile').map((c) => c.args?.profileId);
/** The profiles the rail made active in the core: the choice stored, with no separate activation. */
const railChoices = () => {
  const chosen = fake().calls.filter((c) => c.cmd === 'db_set_active_spotify_profile').map((c) => c.args?.profileId);
  return activations().length ? ['activation sent', ...chosen] : chosen;
};

beforeEach(() => {
  cleanup();
  resetSpotifyProfiles();
  resetImportHistory();
  setUserScope('u_1');
});
afterEach(cleanup);

describe('the Spotify history', () => {
  it('filters by profile, shows the empty filter and goes back to all profiles', async () => {
    await seed([profile('p_perso', 'Perso', { isActive: true }), profile('p_dj', 'DJ')], [snapshot('s-1', 'p_perso', 'Perso', { isActive: true })]);
    await mount(<SpotifyHistoryView onOpenSpotify={() => {}} />);
    const card = screen.getByRole('article', { name: 'Perso' });
    expect(within(card).getByText('Actif')).toBeTruthy();
    expect(within(card).getByText('3/4')).toBeTruthy();
    expect(within(card).getByText('Compte Spotify')).toBeTruthy();
    const filter = screen.getByLabelText('Filtrer par profil');
    expect((filter as HTMLSelectElement).value).toBe('p_perso');
    fireEvent.change(filter, { target: { value: 'p_dj' } });
    expect(screen.getByText('Aucun import pour ce profil')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Voir tous les profils' }));
    expect(screen.getByRole('article', { name: 'Perso' })).toBeTruthy();
  });

  it('reopens a snapshot whose profile was deleted: the core still gets its id', async () => {
    await seed([profile('p_perso', 'Perso', { isActive: true })], [snapshot('s-old', 'p_gone', 'Ancien')]);
    const open = vi.fn();
    await mount(<SpotifyHistoryView onOpenSpotify={open} />);
    fireEvent.change(screen.getByLabelText('Filtrer par profil'), { target: { value: '' } });
    await click(screen.getByRole('button', { name: 'Ouvrir dans Spotify' }));
    expect(activations()).toEqual(['p_gone']);
    expect(open).toHaveBeenCalledOnce();
    expect(lastToast()).toEqual(['Profil rouvert', 'Ancien · dictionnaire de ce compte · 42 likes.']);
    expect(fake().calls.some((c) => c.cmd === 'db_set_active_spotify_import' && c.args?.importId === 's-old')).toBe(true);
  });

  it('forgets one snapshot, then offers Spotify when none is left', async () => {
    await seed([], [snapshot('s-1', 'p_perso', 'Perso')]);
    await mount(<SpotifyHistoryView onOpenSpotify={() => {}} />);
    await click(screen.getByRole('button', { name: 'Retirer de la liste' }));
    expect(lastToast()).toEqual(['Import oublié', 'La base active sur le disque n’est pas effacée.']);
    expect(screen.getByText('Aucun import pour l’instant')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Ouvrir Spotify' })).toBeTruthy();
  });
});

describe('the rail profile stack', () => {
  it('with one profile, one click makes it active in the core and opens Spotify without a menu', async () => {
    await seed([profile('p_perso', 'Perso')]);
    const open = vi.fn();
    await mount(<RailProfileStack onOpenSpotify={open} />);
    await click(screen.getByRole('button', { name: 'Perso — chaque profil a sa session et son dictionnaire' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(railChoices()).toEqual(['p_perso']);
    expect(open).toHaveBeenCalledOnce();
  });

  it('puts the active profile first, opens the menu and switches profile from it', async () => {
    await seed([profile('p_dj', 'DJ', { lastSyncedAt: 9, displayName: 'dj.lea' }), profile('p_perso', 'Perso', { lastSyncedAt: 1, isActive: true })]);
    const open = vi.fn();
    await mount(<RailProfileStack onOpenSpotify={open} />);
    const face = screen.getByRole('button', { name: 'Perso — cliquer pour voir / changer de profil' });
    expect(within(face).getByText('+1')).toBeTruthy();
    await click(face);
    const menu = screen.getByRole('menu', { name: 'Profils Spotify' });
    expect(within(menu).getAllByRole('menuitem').map((m) => m.lastElementChild?.textContent)).toEqual(['Perso', 'dj.leaDJ']);
    const collapse = screen.getByRole('button', { name: 'Réduire les profils' });
    expect(document.activeElement).toBe(within(menu).getAllByRole('menuitem')[0]);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(collapse);

    await click(face);
    await click(within(screen.getByRole('menu')).getByRole('menuitem', { name: /dj\.lea/ }));
    expect(railChoices()).toEqual(['p_dj']);
    expect(activeSpotifyProfile()?.id).toBe('p_dj');
    expect(open).toHaveBeenCalledOnce();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('button', { name: 'dj.lea — cliquer pour voir / changer de profil' })).toBeTruthy();
  });
});
