import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import {
  allExcluded,
  defaultExclusion,
  excludeAllFrom,
  excludedSummary,
  exclusionToast,
  importForecast,
  importStats,
  noExclusion,
  pushUndo,
  readExclusion,
  unchangedToast,
  type ExclusionFilter,
} from './exclusion';

describe('import statistics', () => {
  const nine = Array.from({ length: 9 }, (_, i) => track({ path: `/m/${i}.mp3`, title: `T${i}` }));
  const tracks = [...nine, track({ path: '/m/copy.mp3', genre: 'Doublons', folder: 'Doublons' })];

  it('counts a duplicate as loss until it is excluded', () => {
    expect(importStats(tracks, noExclusion)).toMatchObject({ pool: 10, usefulPercent: 90, lossPercent: 10, parts: ['1 doublon'] });
    expect(importStats(tracks, defaultExclusion)).toMatchObject({
      pool: 9,
      usefulPercent: 100,
      lossPercent: 0,
      excludedCount: 1,
      excludedParts: ['1 doublon'],
      parts: [],
    });
  });

  it('counts a track of exactly 180 s once, as truncated, and "Sans genre" as neither', () => {
    const stats = importStats(
      [track({ path: '/a', durationSecs: 180 }), track({ path: '/b', genre: 'Sans genre', folder: 'Sans genre' }), track({ path: '/c' })],
      noExclusion,
    );
    expect(stats).toMatchObject({ truncated: 1, lossCount: 1, usefulCount: 1, usefulPercent: 33, lossPercent: 33, parts: ['1 coupé à 3:00'] });
  });
});

describe('the stored exclusion filter', () => {
  it.each([
    [null, defaultExclusion],
    ['not json', defaultExclusion],
    ['{"duplicates":false}', { parasites: true, truncated: true, duplicates: false }],
    ['{"parasites":false,"truncated":false,"duplicates":false}', noExclusion],
  ])('%j reads as %j', (stored, expected) => expect(readExclusion(stored)).toEqual(expected));
});

describe('filter changes', () => {
  const copies = (n: number) => Array.from({ length: n }, (_, i) => track({ path: `/d${i}`, genre: 'Doublons', folder: 'Doublons' }));
  const tracks = [...copies(2), track({ path: '/u', genre: 'Illisible', folder: 'Illisible' }), track({ path: '/c', durationSecs: 180 }), track({ path: '/ok' })];
  const stats = importStats(tracks, noExclusion);
  const only = (fields: Partial<ExclusionFilter>): ExclusionFilter => ({ ...noExclusion, ...fields });

  it('tells whether everything with tracks is already out', () => {
    expect(allExcluded(stats, defaultExclusion)).toBe(true);
    expect(allExcluded(stats, only({ duplicates: true, parasites: true }))).toBe(false);
    const noCut = importStats(tracks.filter((t) => t.path !== '/c'), noExclusion);
    expect(allExcluded(noCut, only({ duplicates: true, parasites: true }))).toBe(true);
    expect(allExcluded(importStats([track({ path: '/ok' })]), defaultExclusion)).toBe(false);
    expect(excludeAllFrom(noCut)).toEqual({ duplicates: true, parasites: true, truncated: false });
  });

  it.each([
    ['toggle', noExclusion, only({ duplicates: true }), 'ok', 'Retiré du plan', '2 doublons : hors barre, hors plan, hors import. Annuler pour les recompter. Les fichiers restent sur le disque.'],
    ['toggle', defaultExclusion, only({ duplicates: true, parasites: true }), 'hint', 'De retour dans le plan', '1 coupé à 3:00 : de retour dans la barre et le plan, copiés à l’import si tu confirmes.'],
    ['toggle', only({ duplicates: true }), only({ parasites: true }), 'hint', 'Filtre d’import mis à jour', 'Le plan et le nombre de titres à copier ont changé. Rien n’est écrit sur le disque pour l’instant.'],
    ['all', noExclusion, defaultExclusion, 'ok', '4 titres hors barre et hors import', '2 doublons · 1 parasite · 1 coupé à 3:00. La progression ne les compte plus. Annuler ou Tout réintégrer pour revenir en arrière.'],
    ['restore', defaultExclusion, noExclusion, 'hint', '4 titres réintégrés', 'Ils reviennent dans la barre et le plan. Annuler pour l’étape d’avant. Rien n’a bougé sur le disque.'],
  ] as const)('%s toast %#', (how, previous, next, kind, title, body) =>
    expect(exclusionToast(previous, next, stats, how)).toEqual({ kind, title, body }),
  );

  it('says when nothing changes', () => {
    expect(unchangedToast(stats, defaultExclusion).body).toMatch(/^Tout est déjà hors barre et hors import\./);
    expect(unchangedToast(stats, noExclusion).body).toBe('Ce filtre était déjà appliqué.');
  });

  it('keeps twelve undo steps, dropping the oldest', () => {
    let stack: ExclusionFilter[] = [];
    for (let i = 0; i < 13; i++) stack = pushUndo(stack, only({ duplicates: i % 2 === 0, truncated: i === 0 }));
    expect(stack).toHaveLength(12);
    expect(stack[0].truncated).toBe(false);
  });

  it('sums up what is out and what the import takes', () => {
    expect(excludedSummary(stats, defaultExclusion)).toBe('2 doublons · 1 coupé · 1 parasite');
    expect(excludedSummary(stats, noExclusion)).toBe('Rien exclu pour l’instant');
    expect(importForecast(5, 1)).toBe('1 titre · 4 laissés de côté (hors plan)');
    expect(importForecast(3, 3)).toBe('3 titres · tout le plan partira à l’import');
  });
});
