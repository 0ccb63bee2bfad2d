// The dictionary screen against the fake bridge: paging and its reset, the dump cache and the
// forced refresh, the artist card's folder, the empty state and a failing load.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Knowledge, KnowledgeArtist } from '../../lib/records';
import { invalidateKnowledge } from '../../stores/knowledgeCache';
import { loadProfilesFromDb, resetSpotifyProfiles } from '../../stores/spotifyProfiles';
import { setUserScope } from '../../stores/userScope';
import { fake, settle } from '../../test/fakeBridge';
import { knowledgeArtist as artist, storedProfile } from '../../test/knowledge';
import { FxProvider } from '../../widgets/fx';
import { DictionaryView } from './DictionaryView';

vi.setConfig({ testTimeout: 20_000 });


const dumpOf = (artists: KnowledgeArtist[]): Knowledge => ({
  version: 1,
  syncedAt: null,
  displayName: 'Léa',
  likedCount: 10,
  artists: Object.fromEntries(artists.map((a, i) => [`k${i}`, a])),
});

const fourHundred = () =>
  dumpOf(Array.from({ length: 400 }, (_, i) => artist(`Artiste ${String(i).padStart(3, '0')}`, i % 4 ? 'Rock' : '', i % 8 === 1 ? 'Indie' : '', i)));

async function mount(onOpenSpotify = () => {}, live = true) {
  let view!: ReturnType<typeof render>;
  await act(async () => {
    view = render(
      <FxProvider>
        <DictionaryView onOpenSpotify={onOpenSpotify} live={live} />
      </FxProvider>,
    );
    await settle();
  });
  return view;
}

const rows = () => document.querySelectorAll('.knowledge-table tbody tr').length;
const dumps = () => fake().calls.filter((c) => c.cmd === 'knowledge_dump').length;
const click = async (element: HTMLElement) =>
  act(async () => {
    fireEvent.click(element);
    await settle();
  });

beforeEach(async () => {
  cleanup();
  invalidateKnowledge();
  resetSpotifyProfiles();
  setUserScope('u_1');
  fake().answer('db_list_spotify_profiles', [storedProfile('p_perso', 'Perso', { isActive: true })]);
  await loadProfilesFromDb();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the artist table', () => {
  it('pages 120, then 150 more, and a new sort starts again at 120', async () => {
    fake().answer('knowledge_dump', fourHundred());
    await mount();
    expect(rows()).toBe(120);
    await click(screen.getByRole('button', { name: 'Afficher plus (280 restants)' }));
    expect(rows()).toBe(270);
    await click(screen.getByRole('button', { name: 'Afficher plus (130 restants)' }));
    expect(rows()).toBe(400);
    expect(screen.queryByRole('button', { name: /Afficher plus/ })).toBeNull();
    await click(within(screen.getByRole('group', { name: 'Trier les artistes' })).getByRole('button', { name: 'Artiste' }));
    expect(rows()).toBe(120);
    expect(document.querySelector('.knowledge-table tbody td')?.textContent).toBe('Artiste 000');
  });

  it('filters by the tree and shows where a selected artist goes', async () => {
    fake().answer('knowledge_dump', dumpOf([artist('Air', 'Électronique', 'électronique', 3), artist('Pixies', 'Rock', 'Indie', 5, { spotifyId: ' sp1 ' }), artist('Pavement', 'Rock', 'indie', 1), artist('Ben', '', '', 1)]));
    await mount();
    // No parent has two sub-genres: the first one of the tree opens.
    expect(screen.getByRole('button', { name: 'Replier Rock' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Déplier les sous-genres de Électronique' })).toBeTruthy();
    const card = () => screen.getByRole('article', { name: /^Fiche de/ });
    expect(within(card()).getByText('Dossier cible · Rock/Indie')).toBeTruthy();
    expect(within(card()).getByText('Dans Mes fichiers, les titres de Pixies iront vers « Rock/Indie ».')).toBeTruthy();
    expect(within(card()).getByText('sp1')).toBeTruthy();

    await click(screen.getByRole('button', { name: 'Déplier les sous-genres de Électronique' }));
    await click(screen.getByRole('button', { name: /Général · Électronique/ }));
    expect(screen.getByText('Électronique · général')).toBeTruthy();
    expect(screen.getByText('1 artiste dans ce sous-genre')).toBeTruthy();
    expect(within(card()).getByText('Dossier cible · Électronique')).toBeTruthy();

    await click(within(screen.getByRole('list', { name: 'Arbre des genres' })).getByRole('button', { name: /^À classer/ }));
    expect(within(card()).getByText('À compléter')).toBeTruthy();
    expect(within(card()).getByText('Pas de genres bruts Spotify — d’où l’intérêt du complément et du dico local.')).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Filtrer artistes et genres'), { target: { value: 'zzz' } });
    expect(screen.getByText('Aucun artiste ici')).toBeTruthy();
    expect(screen.getByText('Élargis ou efface le filtre de recherche.')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Revenir à toute la base' }));
    expect(rows()).toBe(4);
    expect(screen.getByText('Vue globale · 75% classés · 1 en attente')).toBeTruthy();
  });
});

describe('loading the dictionary', () => {
  it('asks the core once within 90 s, and again on "Rafraîchir" with its toast', async () => {
    fake().answer('knowledge_dump', fourHundred());
    await mount();
    cleanup();
    await mount();
    expect(dumps()).toBe(1);
    expect(fake().calls.filter((c) => c.cmd === 'activate_spotify_profile').at(-1)?.args).toEqual({ profileId: 'p_perso' });
    await click(screen.getByRole('button', { name: /Rafraîchir/ }));
    expect(dumps()).toBe(2);
    expect(document.querySelector('.toast-title')?.textContent).toBe('Dictionnaire à jour');
    expect(document.querySelector('.toast-body')?.textContent).toBe('400 artistes · profil actif.');
  });

  it('off screen it loads the dump but draws no tree or table until shown', async () => {
    fake().answer('knowledge_dump', fourHundred());
    const view = await mount(() => {}, false);
    expect(dumps()).toBe(1);
    expect(rows()).toBe(0);
    expect(screen.queryByRole('list', { name: 'Arbre des genres' })).toBeNull();
    view.rerender(
      <FxProvider>
        <DictionaryView onOpenSpotify={() => {}} live />
      </FxProvider>,
    );
    expect(rows()).toBe(120);
    expect(dumps()).toBe(1);
  });

  it('offers the Spotify screen for an empty dictionary', async () => {
    fake().answer('knowledge_dump', dumpOf([]));
    const open = vi.fn();
    await mount(open);
    expect(screen.getByText('Dictionnaire vide')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Ouvrir Spotify' }));
    expect(open).toHaveBeenCalledOnce();
  });

  it('shows a failed load, and a failed refresh as a toast', async () => {
    fake().answer('knowledge_dump', () => {
      throw 'Base de données verrouillée.';
    });
    await mount();
    expect(document.querySelector('.error-line')?.textContent).toBe('Base de données verrouillée.');
    await click(screen.getByRole('button', { name: /Rafraîchir/ }));
    expect(document.querySelector('.toast-title')?.textContent).toBe('Rafraîchissement impossible');
    expect(document.querySelector('.toast-body')?.textContent).toBe('Base de données verrouillée.');
  });
});
