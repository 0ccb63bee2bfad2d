// The Spotify screen and its progress panel against the fake bridge: the client-id rule, the
// first connection that imports at once, a reconnection that does not, the known account, the
// enrichment's catalogue lookups and its failure, the avatar offer, the folders' artists.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KnowledgeGroup, SpotifyStatus } from '../../lib/records';
import { formatSyncedAt } from '../../lib/dictionary';
import { fake as sharedFake, settle } from '../../test/fakeBridge';
import { enteredProviders, lea, statusOf } from '../../test/spotifyScreens';
import { GroupDetail } from './GroupDetail';
import { SpotifyProgress } from './SpotifyProgress';

const fake = sharedFake();
vi.setConfig({ testTimeout: 20_000 });
const validId = '0123456789abcdef0123456789abcdef';

const group = (genre: string, artists: string[] = [], folder = genre): KnowledgeGroup => ({
  genre,
  folder,
  artistCount: artists.length || 3,
  likes: 10,
  artists,
});

const storedProfile = (over: Record<string, unknown> = {}) => ({
  id: 'p_1',
  userId: 'u_lea',
  name: 'Perso',
  clientId: validId,
  createdAt: 1,
  lastUsedAt: 2,
  displayName: null,
  avatarUrl: null,
  lastSyncedAt: null,
  likedCount: 0,
  artistCount: 0,
  groupCount: 0,
  isActive: true,
  ...over,
});

/** A command answer the test settles itself. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

async function mount(live = true) {
  vi.resetModules();
  const Entered = await enteredProviders();
  const { SpotifyView } = await import('./SpotifyView');
  const buses = await import('../../core/buses');
  const tree = (shown: boolean) => (
    <Entered>
      <SpotifyView live={shown} />
    </Entered>
  );
  const { rerender } = render(tree(live));
  // The first mount of a run loads the screen's modules afresh: slow on a busy machine.
  await screen.findByRole('heading', { name: 'Spotify', level: 1 }, { timeout: 15_000 });
  return { ...buses, showScreen: (shown: boolean) => rerender(tree(shown)) };
}

const toasts = () =>
  Array.from(document.querySelectorAll('.toast')).map((t) => [t.querySelector('.toast-title')?.textContent, t.querySelector('.toast-body')?.textContent]);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const typeClientId = (text: string) => fireEvent.change(screen.getByLabelText('Client ID'), { target: { value: text } });

beforeEach(() => {
  sessionStorage.clear();
  fake.answer('db_list_users', [lea]);
  fake.answer('db_upsert_user', (args: Record<string, unknown> | undefined) => args?.user);
  fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: false });
  fake.answer('db_list_spotify_profiles', []);
  fake.answer('db_list_spotify_imports', []);
  fake.answer('db_list_scans', []);
  fake.answer('activate_spotify_profile', statusOf().knowledge);
  fake.answer('spotify_status_summary', statusOf());
  fake.answer('spotify_status', statusOf());
  fake.answer('spotify_resume_session', () => {
    throw 'Aucune session Spotify à reprendre.';
  });
});

afterEach(cleanup);

describe('the connection step', () => {
  it('names both callback addresses and enables both buttons only for 16 to 64 hex digits', async () => {
    await mount();
    await screen.findByRole('heading', { name: 'Tes likes Spotify deviennent un dictionnaire' });
    const steps = document.querySelectorAll('.spotify-steps li');
    expect(steps).toHaveLength(4);
    expect(Array.from(steps[1]!.querySelectorAll('code')).map((c) => c.textContent)).toEqual([
      'http://127.0.0.1:41821/callback',
      'http://127.0.0.1:41822/callback',
    ]);
    for (const [text, enabled] of [
      ['0123456789abcde', false],
      ['0123456789abcdef', true],
      ['0123456789abcdeg', false],
      ['a'.repeat(64), true],
      ['a'.repeat(65), false],
    ] as const) {
      typeClientId(text);
      expect([button('Enregistrer ce profil').disabled, button('Connecter Spotify et importer mes likes').disabled]).toEqual([
        !enabled,
        !enabled,
      ]);
    }
    expect(fake.sent()).not.toContain('spotify_connect');
  });

  it('saves a profile under its name, activates it in the core and lists it', async () => {
    await mount();
    fireEvent.change(screen.getByLabelText('Nom du profil'), { target: { value: ' DJ ' } });
    typeClientId(validId);
    fireEvent.click(button('Enregistrer ce profil'));
    await act(settle);
    expect(toasts()).toContainEqual(['Profil enregistré', 'DJ · session & dictionnaire séparés des autres profils.']);
    const upsert = fake.calls.find((c) => c.cmd === 'db_upsert_spotify_profile')?.args?.profile as Record<string, unknown>;
    expect(upsert).toMatchObject({ name: 'DJ', clientId: validId, userId: 'u_lea', isActive: true });
    expect(fake.calls.find((c) => c.cmd === 'activate_spotify_profile')?.args).toEqual({ profileId: upsert.id });
    const choice = screen.getByLabelText('Profils sauvegardés') as HTMLSelectElement;
    expect(Array.from(choice.options).map((o) => o.textContent)).toEqual(['Nouveau / libre', 'DJ · 0123…cdef']);
    expect(choice.value).toBe(upsert.id);

    // The same client id under another name renames that profile.
    fireEvent.change(screen.getByLabelText('Nom du profil'), { target: { value: 'Soirées' } });
    fireEvent.click(button('Enregistrer ce profil'));
    expect(Array.from(choice.options).map((o) => o.textContent)).toEqual(['Nouveau / libre', 'Soirées · 0123…cdef']);
    expect(choice.value).toBe(upsert.id);
    await act(settle);
  });

  it('a first connection without likes imports at once, showing the progress, and ends with "Dictionnaire prêt"', async () => {
    const sync = deferred<SpotifyStatus>();
    fake.answer('spotify_connect', statusOf({ connected: true, clientId: validId }, { displayName: 'Ana' }));
    fake.answer('spotify_sync_likes', () => sync.promise);
    await mount();
    typeClientId(validId);
    await act(async () => {
      fireEvent.click(button('Connecter Spotify et importer mes likes'));
      await settle();
    });
    const panel = await screen.findByRole('region', { name: 'Import de tes titres likés' });
    expect(toasts()).toContainEqual(['Ana', 'Première connexion — je récupère tes likes pour construire la base.']);
    act(() => fake.emit('spotify-sync-progress', { phase: 'likes', done: 1, total: 3, label: 'Titres likés 50/150' }));
    expect(within(panel).getByText('1 / 3 · Patience — un gros compte = plus de pages à charger.')).toBeTruthy();
    expect(panel.querySelector('.analysis-headline')?.getAttribute('aria-label')).toBe('Titres likés 50/150');
    expect(button('Mise à jour…').disabled).toBe(true);

    const groups = [group('Rock', ['Muse'])];
    await act(async () => {
      sync.resolve(
        statusOf(
          { connected: true, clientId: validId },
          { displayName: 'Ana', syncedAt: '1765879200', likedCount: 150, artistCount: 40, classifiedArtists: 30, groups },
        ),
      );
      await settle();
    });
    expect(toasts()).toContainEqual([
      'Dictionnaire prêt',
      '150 likes · 30 artistes classés. Va dans Mes fichiers → Actualiser l’analyse pour en profiter.',
    ]);
    expect(screen.queryByRole('region', { name: 'Import de tes titres likés' })).toBeNull();
    expect(screen.getByText('30 sur 40 dans le dictionnaire')).toBeTruthy();
    expect(screen.getByText(`Spotify · Ana · dernière mise à jour ${formatSyncedAt('1765879200')}`)).toBeTruthy();
    // Every Spotify command goes after the activation of the profile it is meant for.
    const sent = fake.sent().filter((c) => c.startsWith('spotify_') || c === 'activate_spotify_profile');
    expect(sent.slice(sent.indexOf('spotify_connect') - 1)).toEqual([
      'activate_spotify_profile',
      'spotify_connect',
      'activate_spotify_profile',
      'spotify_sync_likes',
    ]);
    const snapshot = fake.calls.filter((c) => c.cmd === 'db_upsert_spotify_import').at(-1)?.args?.import;
    expect(snapshot).toMatchObject({ profileName: 'Spotify', displayName: 'Ana', likedCount: 150, classifiedArtists: 30, isActive: true });
  });

  it('reconnecting a profile whose dictionary holds likes does not import', async () => {
    fake.answer('db_list_spotify_profiles', [storedProfile({ likedCount: 120, lastSyncedAt: 5 })]);
    fake.answer('spotify_connect', statusOf({ connected: true, clientId: validId }, { likedCount: 120, artistCount: 30 }));
    await mount();
    await act(async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Reconnecter Spotify' }));
      await settle();
    });
    expect(toasts()).toContainEqual([
      'Spotify lié',
      'Session OK · 120 likes déjà en dictionnaire. Pas de nouvel import — utilise « Mettre à jour » si tu veux rescanner.',
    ]);
    expect(fake.sent()).not.toContain('spotify_sync_likes');
  });

  it('a disconnected profile with stored sign-in tokens is a known account', async () => {
    fake.answer('db_list_spotify_profiles', [storedProfile()]);
    fake.answer('spotify_status', statusOf({ hasStoredAuth: true, clientId: validId }));
    await mount();
    await screen.findByRole('heading', { name: 'Compte déjà connu — ravive la connexion' });
    expect(screen.getByText(/^Le dictionnaire \(0 likes\) est bien conservé\./)).toBeTruthy();
    expect(button('Reconnecter Spotify').disabled).toBe(false);
  });

  it('a hidden screen keeps its import running without drawing its panel, and shows it once back', async () => {
    const sync = deferred<SpotifyStatus>();
    fake.answer('spotify_status_summary', statusOf({ connected: true, clientId: validId }, { likedCount: 3 }));
    fake.answer('spotify_status', statusOf({ connected: true, clientId: validId }, { likedCount: 3 }));
    fake.answer('spotify_sync_likes', () => sync.promise);
    const { showScreen } = await mount(false);
    await act(async () => {
      fireEvent.click(button('Mettre à jour depuis Spotify'));
      await settle();
    });
    act(() => fake.emit('spotify-sync-progress', { phase: 'likes', done: 1, total: 2, label: 'Titres likés 50/100' }));
    expect(screen.queryByRole('region', { name: 'Import de tes titres likés' })).toBeNull();
    act(() => showScreen(true));
    const panel = screen.getByRole('region', { name: 'Import de tes titres likés' });
    expect(within(panel).getByText('1 / 2 · Patience — un gros compte = plus de pages à charger.')).toBeTruthy();
    await act(async () => {
      sync.resolve(statusOf({ connected: true, clientId: validId }, { likedCount: 100 }));
      await settle();
    });
  });

  it('a failed import shows the core’s text under "Import bloqué"', async () => {
    const connected = statusOf({ connected: true, clientId: validId }, { likedCount: 4, artistCount: 2, classifiedArtists: 1 });
    fake.answer('db_list_spotify_profiles', [storedProfile({ likedCount: 4, lastSyncedAt: 5 })]);
    fake.answer('spotify_status', connected);
    fake.answer('spotify_sync_likes', () => {
      throw 'Spotify a refusé la demande (HTTP 500).';
    });
    await mount();
    await act(async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Mettre à jour depuis Spotify' }));
      await settle();
    });
    const blocked = screen.getByRole('alert', { name: 'Import bloqué' });
    expect(blocked.textContent).toBe('Import bloquéSpotify a refusé la demande (HTTP 500).');
    expect(toasts().map((t) => t[0])).not.toContain('Likes importés');
    expect(button('Mettre à jour depuis Spotify').disabled).toBe(false);
  });

  it('a status that cannot load shows only "Import bloqué"', async () => {
    fake.answer('spotify_status', () => {
      throw 'Base de données verrouillée.';
    });
    await mount();
    expect((await screen.findByRole('alert', { name: 'Import bloqué' })).textContent).toContain('Base de données verrouillée.');
    expect(screen.queryByRole('region', { name: 'Connexion Spotify' })).toBeNull();
  });
});

describe('switching and deleting profiles', () => {
  const two = () => [
    storedProfile({ id: 'p_1', name: 'Perso', lastUsedAt: 5 }),
    storedProfile({ id: 'p_2', name: 'DJ', clientId: 'fedcba9876543210', lastUsedAt: 4, isActive: false }),
  ];

  it('a profile chosen in the list becomes active in the core first, then its status is loaded', async () => {
    fake.answer('db_list_spotify_profiles', two());
    await mount();
    await screen.findByRole('region', { name: 'Connexion Spotify' });
    fake.calls = [];
    fake.answer('spotify_status', statusOf({ hasStoredAuth: true }));
    await act(async () => {
      fireEvent.change(screen.getByLabelText('Profils sauvegardés'), { target: { value: 'p_2' } });
      await settle();
    });
    expect(toasts()).toContainEqual(['DJ', 'Session à raviver — Connecter reprend sans tout recommencer.']);
    expect((screen.getByLabelText('Client ID') as HTMLInputElement).value).toBe('fedcba9876543210');
    expect(fake.calls.find((c) => c.cmd === 'db_set_active_spotify_profile')?.args).toEqual({ userId: 'u_lea', profileId: 'p_2' });
    const spotifyCalls = fake.sent().filter((c) => c.startsWith('spotify_') || c === 'activate_spotify_profile');
    expect(spotifyCalls[0]).toBe('activate_spotify_profile');
    expect(fake.calls.filter((c) => c.cmd === 'activate_spotify_profile').every((c) => c.args?.profileId === 'p_2')).toBe(true);
  });

  it('a profile picked elsewhere is announced with its account', async () => {
    fake.answer('db_list_spotify_profiles', two());
    const buses = await mount();
    fake.answer('spotify_status', statusOf({ connected: true }, { displayName: 'Ana', likedCount: 7 }));
    await act(async () => {
      buses.profileSelectedBus.emit({ id: 'p_2' });
      await settle();
    });
    expect(toasts()).toContainEqual(['DJ', 'Ana · 7 likes · dictionnaire de ce profil.']);
  });

  it('deleting the selected profile forgets its imports and selects the next one', async () => {
    fake.answer('db_list_spotify_profiles', two());
    await mount();
    await screen.findByRole('region', { name: 'Connexion Spotify' });
    fireEvent.click(button('Supprimer ce profil'));
    await act(settle);
    expect(fake.calls.find((c) => c.cmd === 'db_delete_spotify_profile')?.args).toEqual({ profileId: 'p_1' });
    expect(toasts()).toContainEqual(['Profil supprimé', 'Un autre profil est sélectionné.']);
    expect((screen.getByLabelText('Profils sauvegardés') as HTMLSelectElement).value).toBe('p_2');
    fireEvent.click(button('Supprimer ce profil'));
    await act(settle);
    expect(toasts()).toContainEqual(['Profil supprimé', 'Aucun profil restant.']);
    expect((screen.getByLabelText('Client ID') as HTMLInputElement).value).toBe('');
  });
});

describe('the connected screen', () => {
  const connected = (over: Partial<SpotifyStatus> = {}) =>
    statusOf({ connected: true, clientId: validId, ...over }, { likedCount: 10, artistCount: 5, classifiedArtists: 4, groups: [group('Rock', ['Muse'])] });

  it('during an enrichment a catalogue lookup names its artist; a failure warns and keeps the core’s text', async () => {
    const enrich = deferred<SpotifyStatus>();
    fake.answer('db_list_spotify_profiles', [storedProfile({ likedCount: 10, lastSyncedAt: 5 })]);
    fake.answer('spotify_status', connected());
    fake.answer('spotify_enrich_knowledge', () => enrich.promise);
    await mount();
    // Lookups outside an enrichment are someone else's.
    act(() => fake.emit('genre-lookup-progress', { done: 1, total: 4, artist: 'Hors sujet' }));
    await act(async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Compléter les genres manquants' }));
      await settle();
    });
    const panel = screen.getByRole('region', { name: 'Fiches artistes Spotify' });
    expect(panel.querySelector('.analysis-headline')?.getAttribute('aria-label')).toBe('Préparation — on repère les artistes sans genre…');
    act(() => fake.emit('genre-lookup-progress', { done: 2, total: 9, artist: 'Muse' }));
    const catalog = screen.getByRole('region', { name: 'Catalogues publics' });
    expect(catalog.querySelector('.analysis-headline')?.getAttribute('aria-label')).toBe('Catalogues publics — Muse');
    expect(within(catalog).getByText('3 · Catalogues').getAttribute('data-state')).toBe('active');
    expect(button('Complément en cours…').disabled).toBe(true);

    await act(async () => {
      enrich.reject('Session Spotify expirée — reconnecte-toi.');
      await settle();
    });
    expect(screen.getByRole('alert', { name: 'Import bloqué' }).textContent).toContain('Session Spotify expirée — reconnecte-toi.');
    expect(toasts()).toContainEqual(['Enrichissement interrompu', 'Session Spotify expirée — reconnecte-toi.']);
    expect(fake.sent().slice(-2)).toEqual(['activate_spotify_profile', 'spotify_enrich_knowledge']);
  });

  it('offers the Spotify picture once per user and address, whatever the answer', async () => {
    const picture = 'https://i.scdn.co/image/ana';
    fake.answer('db_list_spotify_profiles', [storedProfile({ likedCount: 10, lastSyncedAt: 5 })]);
    fake.answer('spotify_status', connected({ avatarUrl: picture }));
    await mount();
    await screen.findByRole('heading', { name: 'Utiliser ta photo Spotify ?' });
    fireEvent.click(button('Plus tard'));
    expect(screen.queryByRole('heading', { name: 'Utiliser ta photo Spotify ?' })).toBeNull();
    expect(sessionStorage.getItem(`tunegrove.avatarOffer.v1:u_lea:${picture}`)).toBe('1');

    cleanup();
    await mount();
    await screen.findByText('Artistes avec un genre');
    expect(screen.queryByRole('heading', { name: 'Utiliser ta photo Spotify ?' })).toBeNull();
  });

  it('filters the genre folders by artist and shows the chosen folder', async () => {
    fake.answer('db_list_spotify_profiles', [storedProfile({ likedCount: 10, lastSyncedAt: 5 })]);
    fake.answer(
      'spotify_status',
      statusOf({ connected: true }, { likedCount: 10, artistCount: 5, syncedAt: 'hier', groups: [group('Rock', ['Muse']), group('Jazz', ['Miles'])] }),
    );
    await mount();
    expect(await screen.findByText('Perso · Compte Spotify · dernière mise à jour hier')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Jazz/ }));
    expect(screen.getByRole('region', { name: 'Jazz' }).textContent).toContain('Miles');
    fireEvent.change(screen.getByPlaceholderText('Filtrer un genre…'), { target: { value: 'MUSE' } });
    expect(screen.queryByRole('button', { name: /^Jazz/ })).toBeNull();
    expect(screen.getByRole('region', { name: 'Rock' })).toBeTruthy();
  });
});

describe('the folder detail', () => {
  it('asks the core for a folder without names, and a newer folder drops the older answer', async () => {
    const slow = deferred<string[]>();
    fake.answer('knowledge_group_artists', (args: Record<string, unknown> | undefined) =>
      args?.folder === 'Rock' ? slow.promise : ['Miles'],
    );
    const { rerender } = render(<GroupDetail group={group('Rock')} />);
    expect(screen.getByLabelText('Chargement des artistes')).toBeTruthy();
    rerender(<GroupDetail group={group('Jazz')} />);
    await act(settle);
    await act(async () => {
      slow.resolve(['Muse']);
      await settle();
    });
    expect(screen.getByText('Miles')).toBeTruthy();
    expect(screen.queryByText('Muse')).toBeNull();
  });

  it('says so when the core lists nobody or fails', async () => {
    fake.answer('knowledge_group_artists', () => {
      throw 'Dictionnaire indisponible.';
    });
    render(<GroupDetail group={group('Rock')} />);
    await waitFor(() => expect(screen.getByText('Aucun artiste listé pour ce dossier.')).toBeTruthy());
  });
});

describe('the progress panel', () => {
  it('marks the steps of an enrichment halfway through its second step', () => {
    render(<SpotifyProgress mode="enrich" progress={{ phase: 'related', done: 50, total: 100, label: '' }} percent={54} startedAt={Date.now()} />);
    const steps = within(screen.getByRole('list', { name: 'Étapes du complément' })).getAllByRole('listitem');
    expect(steps.map((s) => s.getAttribute('data-state'))).toEqual(['done', 'active', 'todo', 'todo']);
    expect(screen.getByText('tunegrove · complément')).toBeTruthy();
    expect(document.querySelector('.analysis-headline')?.getAttribute('aria-label')).toBe('Croisement réseau + dico local…');
    const log = document.querySelectorAll('.spotify-log-line');
    expect(Array.from(log).map((l) => l.textContent)).toEqual([
      '· Les liens Spotify ressemblent à une carte de goûts — on s’en sert.',
      '· Progression visible artiste après artiste.',
      '▸ Quand la fiche est vide, on regarde les artistes liés pour voter un style.',
    ]);
  });

  it.each([
    [7000, false],
    [9000, true],
  ])('%s ms without a first answer: the slow-answer text is %s', (ago, shown) => {
    render(<SpotifyProgress mode="enrich" progress={{ phase: 'artists', done: 0, total: 400, label: '' }} percent={2} startedAt={Date.now() - ago} />);
    expect(!!screen.queryByText(/^Spotify répond lentement — l’horloge tourne/)).toBe(shown);
    expect(screen.getByText(`${ago / 1000}s écoulé`)).toBeTruthy();
  });

  it('shows "En cours" and an indeterminate bar without a total', () => {
    render(<SpotifyProgress mode="sync" progress={null} percent={null} startedAt={Date.now()} />);
    expect(screen.getByText('En cours')).toBeTruthy();
    expect(document.querySelector('.push-fill.is-indeterminate')).toBeTruthy();
    expect(screen.getByText('Patience — un gros compte = plus de pages à charger.')).toBeTruthy();
  });
});
