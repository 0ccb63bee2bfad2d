// The dictionary screen's rules: genre of an artist, the tree, the filters, rows and texts.
import { describe, expect, it } from 'vitest';
import {
  buildDictionaryTree,
  countLine,
  crumbsHint,
  dictionaryEntries,
  dictionaryFigures,
  dictionaryRows,
  effectiveSub,
  formatSyncedAt,
  genreCellText,
  initiallyOpenParents,
  keptByFilter,
  loadedToastBody,
  tableTitle,
  targetFolder,
  type DictionaryFilter,
} from './dictionary';
import type { Knowledge, KnowledgeArtist } from './records';
import { knowledgeArtist as artist } from '../test/knowledge';

const entries = (...artists: KnowledgeArtist[]) => artists.map((a, i) => ({ key: `k${i}`, artist: a }));

describe('the genre of one artist', () => {
  it.each([
    ['no parent', artist('A'), '', 'À classer', 'À classer'],
    ['a parent of spaces', artist('A', '  ', 'Indie'), '', 'À classer', 'À classer'],
    ['a sub naming the parent in other case and accents', artist('A', 'Électronique', 'électronique'), 'Électronique', 'Électronique', 'Électronique'],
    ['an empty sub', artist('A', ' Rock ', ''), 'Rock', 'Rock', 'Rock'],
    ['a sub of its own', artist('A', 'Rock', ' Indie '), 'Indie', 'Rock · Indie', 'Rock\\Indie'],
  ])('%s', (_, a, sub, cell, folder) => {
    if (sub) expect(effectiveSub(a)).toBe(sub);
    expect(genreCellText(a)).toBe(cell);
    expect(targetFolder(a)).toBe(folder);
  });
});

describe('the genre tree', () => {
  it('groups trimmed parents and subs of any case, puts a sub equal to its parent under the parent, sorts by count then French name', () => {
    const tree = buildDictionaryTree(
      entries(
        artist('a', 'Rock', 'Indie', 3),
        artist('b', ' Rock', 'Punk', 2),
        artist('c', 'Rock', 'indie', 1),
        artist('d', 'Électronique', 'électronique', 5),
        artist('e', 'Electro', '', 1),
        artist('f', '', 'Indie', 9),
      ),
    );
    expect(tree).toEqual([
      {
        parent: 'Rock',
        count: 3,
        likes: 6,
        subs: [
          { sub: 'Indie', count: 2, likes: 4 },
          { sub: 'Punk', count: 1, likes: 2 },
        ],
      },
      // "Electro" before "Électronique": accents do not sort the É last.
      { parent: 'Electro', count: 1, likes: 1, subs: [{ sub: 'Electro', count: 1, likes: 1 }] },
      { parent: 'Électronique', count: 1, likes: 5, subs: [{ sub: 'Électronique', count: 1, likes: 5 }] },
    ]);
  });

  it.each([
    ['the parents with several subs', [artist('a', 'Pop', 'K-Pop'), artist('b', 'Pop', 'J-Pop'), artist('c', 'Rock', 'Emo')], ['Pop']],
    ['the first parent when none has two subs', [artist('a', 'Jazz'), artist('b', 'Rock', 'Emo'), artist('c', 'Rock', 'Emo')], ['Rock']],
    ['nothing for an empty tree', [artist('a')], []],
  ])('opens %s', (_, list, open) => {
    expect([...initiallyOpenParents(buildDictionaryTree(entries(...list)))]).toEqual(open);
  });
});

describe('filters and rows', () => {
  const list = entries(
    artist('Zaz', 'Pop', 'Variété FR', 5, { rawGenres: ['french pop'] }),
    artist('Air', 'Électronique', 'électronique', 5),
    artist('Ólafur', 'Classique', '', 9, { spotifyId: 'sp42' }),
    artist('Ben', '', '', 2),
    artist('abba', 'Pop', 'Pop', 1),
  );
  const names = (filter: DictionaryFilter, search = '', sort: 'likes' | 'name' | 'sub' = 'likes') =>
    dictionaryRows(list, filter, search, sort).map((e) => e.artist.name);

  it.each<[string, DictionaryFilter, string, 'likes' | 'name' | 'sub', string[]]>([
    ['all by likes, ties by name', { kind: 'all' }, '', 'likes', ['Ólafur', 'Air', 'Zaz', 'Ben', 'abba']],
    ['all by name in French order', { kind: 'all' }, '', 'name', ['abba', 'Air', 'Ben', 'Ólafur', 'Zaz']],
    ['all by cell text, pending sorted as "À classer"', { kind: 'all' }, '', 'sub', ['Ben', 'Ólafur', 'Air', 'abba', 'Zaz']],
    ['the pending ones', { kind: 'open' }, '', 'likes', ['Ben']],
    ['a parent, case and accents ignored', { kind: 'parent', parent: 'electronique' }, '', 'likes', ['Air']],
    ['a sub equal to its parent', { kind: 'sub', parent: 'Pop', sub: 'pop' }, '', 'likes', ['abba']],
    ['a sub of its own', { kind: 'sub', parent: 'Pop', sub: 'Variété FR' }, '', 'likes', ['Zaz']],
    ['a search in the raw genres', { kind: 'all' }, '  FRENCH ', 'likes', ['Zaz']],
    ['a search in the Spotify id', { kind: 'all' }, 'sp42', 'likes', ['Ólafur']],
    ['a search inside a filter', { kind: 'parent', parent: 'Pop' }, 'zaz', 'likes', ['Zaz']],
  ])('%s', (_, filter, search, sort, expected) => {
    expect(names(filter, search, sort)).toEqual(expected);
  });

  it('keeps no artist with a parent in the pending filter', () => {
    expect(keptByFilter(artist('x', 'Rock'), { kind: 'open' })).toBe(false);
    expect(keptByFilter(artist('x'), { kind: 'parent', parent: '' })).toBe(false);
  });
});

describe('figures and texts', () => {
  const list = entries(artist('a', 'Rock', 'Indie'), artist('b', 'Rock', 'Emo'), artist('c'));
  const figures = dictionaryFigures(list, buildDictionaryTree(list));

  it('counts coverage and sub-genres', () => {
    expect(figures).toEqual({ all: 3, pending: 1, classified: 2, coverage: 67, subCount: 2 });
    expect(dictionaryFigures([], []).coverage).toBe(0);
  });

  it.each<[DictionaryFilter, number, string, string]>([
    [{ kind: 'all' }, 3, 'Vue globale · 67% classés · 1 en attente', 'Toute la base'],
    [{ kind: 'open' }, 1, '1 sans genre — à traiter via Spotify', 'À classer'],
    [{ kind: 'parent', parent: 'Rock' }, 1, '1 artiste dans ce genre', 'Rock'],
    [{ kind: 'parent', parent: 'Rock' }, 2, '2 artistes dans ce genre', 'Rock'],
    [{ kind: 'sub', parent: 'Rock', sub: 'rock' }, 2, '2 artistes dans ce sous-genre', 'Rock · général'],
    [{ kind: 'sub', parent: 'Rock', sub: 'Indie' }, 1, '1 artiste dans ce sous-genre', 'Rock · Indie'],
  ])('%j with %i rows', (filter, rows, hint, title) => {
    expect(crumbsHint(filter, rows, figures)).toBe(hint);
    expect(tableTitle(filter)).toBe(title);
  });

  it.each([
    [1, false, 'likes', '1 résultat · tri Likes'],
    [2, true, 'sub', '2 résultats · filtre actif · tri Sous-genre'],
  ] as const)('count line of %i rows', (rows, searching, sort, text) => {
    expect(countLine(rows, searching, sort)).toBe(text);
  });

  it.each([
    [0, 'Aucune entrée pour ce profil.'],
    [1, '1 artiste · profil actif.'],
    [400, '400 artistes · profil actif.'],
  ])('refresh toast for %i artists', (n, body) => {
    expect(loadedToastBody(n)).toBe(body);
  });

  const shortDate = (ms: number) => new Date(ms).toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' });
  it.each([
    ['seconds, as the core stores them', '1797432908', shortDate(1797432908_000)],
    ['seconds with spaces', ' 1765879200 ', shortDate(1765879200_000)],
    ['a date text of older data', '2026-03-01T10:05:00Z', shortDate(Date.UTC(2026, 2, 1, 10, 5))],
    ['a number too small to be a time', '999999999', '999999999'],
    ['a word', 'hier', 'hier'],
    ['nothing', '', ''],
  ])('sync time: %s', (_, text, shown) => expect(formatSyncedAt(text)).toBe(shown));

  it('reads a missing dump as no entries', () => {
    const dump: Knowledge = { version: 1, syncedAt: null, displayName: null, likedCount: 0, artists: { x: artist('X') } };
    expect(dictionaryEntries(null)).toEqual([]);
    expect(dictionaryEntries(dump)).toEqual([{ key: 'x', artist: dump.artists.x }]);
  });
});
