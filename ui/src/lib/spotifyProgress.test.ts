import { describe, expect, it } from 'vitest';
import {
  addSample,
  easeToward,
  formatElapsed,
  heldPercent,
  logTips,
  overallPercent,
  progressCopy,
  progressDetail,
  remainingTime,
  spotifyTips,
  stepState,
  tipSet,
  type ProgressMode,
  type ProgressSample,
  type SpotifySyncPhase,
} from './spotifyProgress';
import { catalogProgress, coverageOf, filterGroups, isValidClientId, shortClientId } from './spotifyScreen';

const p = (phase: SpotifySyncPhase, done: number, total: number) => ({ phase, done, total, label: '' });

describe('the overall percentage', () => {
  it.each<[ProgressMode, ReturnType<typeof p> | null, number | null]>([
    // An import: the likes fill the first half, the sorting and the enrichment the second.
    ['sync', p('likes', 1, 3), 16.7],
    ['sync', p('likes', 9, 3), 50],
    ['sync', p('likes', -4, 3), 0],
    ['sync', p('artists', 2, 3), 63.7],
    ['sync', p('enrich', 1, 1), 51],
    ['sync', p('related', 50, 100), 77],
    ['sync', p('musicbrainz', 1, 1), 100],
    ['sync', p('done', 1, 1), 100],
    ['sync', p('likes', 0, 0), null],
    ['sync', null, null],
    ['enrich', p('enrich', 0, 1), 0],
    ['enrich', p('enrich', 1, 1), 2],
    ['enrich', p('artists', 0, 10), 2],
    ['enrich', p('artists', 5, 10), 21],
    ['enrich', p('related', 50, 100), 54],
    ['enrich', p('catalog', 1, 2), 77],
    ['enrich', p('musicbrainz', 1, 1), 100],
    ['enrich', p('done', 1, 1), 100],
    // The likes phase has no weights of the enrichment: it counts as its first step.
    ['enrich', p('likes', 1, 2), 21],
    ['enrich', p('related', 1, -1), null],
  ])('%s %o gives %s', (mode, progress, expected) => {
    expect(overallPercent(mode, progress)).toBe(expected);
  });
});

describe('the figure held for one job', () => {
  it.each<[string, number | null, number | null, number | null]>([
    ['nothing known yet', null, null, null],
    ['the first figure', null, 12.5, 12.5],
    ['a higher figure', 40, 41, 41],
    ['a lower figure keeps the held one', 76, 50, 76],
    ['a payload without total keeps the held one', 30, null, 30],
  ])('%s', (_, held, next, shown) => expect(heldPercent(held, next)).toBe(shown));

  it('never goes down over the phases of an import that ends in an enrichment', () => {
    const phases = [p('likes', 1, 3), p('likes', 3, 3), p('artists', 1, 4), p('enrich', 0, 1), p('artists', 1, 10), p('related', 5, 10), p('catalog', 0, 4), p('musicbrainz', 1, 2), p('done', 1, 1)];
    let held: number | null = null;
    const shown = phases.map((progress) => (held = heldPercent(held, overallPercent('sync', progress))));
    expect(shown).toEqual([...shown].sort((a, b) => a! - b!));
    expect(shown.at(-1)).toBe(100);
  });
});

describe('the eased value', () => {
  it.each([
    // [shown, target, next]
    [0, 100, 12],
    [0, 1, 0.35],
    [50, 50.1, 50.1],
    [50, 49.9, 49.9],
    [60, 40, 59.2],
    [99.9, 100, 100],
  ])('%s toward %s moves to %s', (shown, target, next) => {
    expect(easeToward(shown, target)).toBeCloseTo(next, 6);
  });

  it('reaches the target and stays there', () => {
    let shown = 0;
    for (let frame = 0; frame < 200; frame++) shown = easeToward(shown, 54);
    expect(shown).toBe(54);
    for (let frame = 0; frame < 400; frame++) shown = easeToward(shown, 20);
    expect(shown).toBe(20);
  });
});

describe('the remaining time', () => {
  const at = (t: number, overall: number): ProgressSample => ({ t, overall });
  const start = 1_000_000;

  it.each<[string, number | null, ProgressSample[], number, string | null]>([
    ['10 % to 20 % in 20 s', 20, [at(start, 10), at(start + 20_000, 20)], start + 20_000, '1 min 28s'],
    ['the pace over three samples', 30, [at(start, 0), at(start + 10_000, 10), at(start + 20_000, 30)], start + 20_000, '26s'],
    ['too recent a reference falls back to the oldest', 30, [at(start, 20), at(start + 8_000, 30)], start + 8_000, '31s'],
    ['within the first 6 s', 50, [at(start, 10), at(start + 5_000, 50)], start + 5_000, null],
    ['one sample', 50, [at(start, 50)], start + 20_000, null],
    ['no target', null, [at(start, 10), at(start + 20_000, 20)], start + 20_000, null],
    ['almost done', 99.5, [at(start, 10), at(start + 20_000, 99.5)], start + 20_000, null],
    ['a span under 4 s', 40, [at(start + 10_000, 10), at(start + 13_000, 40)], start + 13_000, null],
    ['no gain', 10.1, [at(start, 10), at(start + 20_000, 10.1)], start + 20_000, null],
    ['a going back', 5, [at(start, 10), at(start + 20_000, 5)], start + 20_000, null],
    ['capped at an hour', 0.5, [at(start, 0.2), at(start + 40_000, 0.5)], start + 40_000, '60 min 00s'],
  ])('%s', (_, target, samples, now, expected) => {
    expect(remainingTime(target, samples, start, now)).toBe(expected);
  });

  it('keeps the samples of the last 45 s only', () => {
    let samples: ProgressSample[] = [];
    for (const [t, v] of [[0, 1], [20_000, 2], [45_000, 3], [46_000, 4]] as const) samples = addSample(samples, t, v);
    expect(samples).toEqual([at(20_000, 2), at(45_000, 3), at(46_000, 4)]);
  });
});

describe('formatElapsed', () => {
  it.each([
    [0, '0s'],
    [-3, '0s'],
    [9.9, '9s'],
    [59, '59s'],
    [60, '1 min 00s'],
    [88, '1 min 28s'],
    [3600, '60 min 00s'],
    [Number.NaN, '0s'],
  ])('%s s is %s', (s, text) => expect(formatElapsed(s)).toBe(text));
});

describe('the enrichment steps', () => {
  const states = (phase: SpotifySyncPhase | undefined) =>
    (['artists', 'related', 'catalog', 'musicbrainz'] as const).map((step) => stepState(step, phase));
  it.each<[SpotifySyncPhase | undefined, string[]]>([
    [undefined, ['active', 'todo', 'todo', 'todo']],
    ['enrich', ['active', 'todo', 'todo', 'todo']],
    ['artists', ['active', 'todo', 'todo', 'todo']],
    ['related', ['done', 'active', 'todo', 'todo']],
    ['catalog', ['done', 'done', 'active', 'todo']],
    ['musicbrainz', ['done', 'done', 'done', 'active']],
    ['done', ['done', 'done', 'done', 'done']],
    ['likes', ['todo', 'todo', 'todo', 'todo']],
  ])('phase %s', (phase, expected) => expect(states(phase)).toEqual(expected));
});

describe('the copy and the tips of each phase', () => {
  it.each<[ProgressMode, SpotifySyncPhase | undefined, string, string]>([
    ['sync', 'artists', 'Import Spotify', 'sync'],
    ['enrich', undefined, 'Complément · étape 1/4', 'enrich'],
    ['enrich', 'artists', 'Complément · étape 1/4', 'artists'],
    ['enrich', 'related', 'Complément · étape 2/4', 'related'],
    ['enrich', 'catalog', 'Complément · étape 3/4', 'catalog'],
    ['enrich', 'musicbrainz', 'Complément · étape 4/4', 'musicbrainz'],
    ['enrich', 'done', 'Complément terminé', 'done'],
    ['enrich', 'likes', 'Complément · étape 1/4', 'enrich'],
  ])('%s %s', (mode, phase, eyebrow, tips) => {
    expect(progressCopy(mode, phase ? p(phase, 0, 1) : null).eyebrow).toBe(eyebrow);
    expect(tipSet(mode, phase)).toBe(tips);
  });

  it('has the tip lists of their sizes', () => {
    expect(Object.fromEntries(Object.entries(spotifyTips).map(([k, v]) => [k, v.length]))).toEqual({
      sync: 8, enrich: 6, artists: 10, related: 7, catalog: 6, musicbrainz: 4, done: 2,
    });
  });

  it.each([
    [0, ['c', 'd', 'a']],
    [1, ['d', 'a', 'b']],
    [5, ['d', 'a', 'b']],
  ])('logs the two tips before index %s and itself', (index, lines) => {
    expect(logTips(['a', 'b', 'c', 'd'], index)).toEqual(lines);
  });

  it('groups the counts of the detail line in French', () => {
    expect(progressDetail(p('artists', 1200, 34567), 'h')).toBe('1\u202f200 / 34\u202f567 · h');
    expect(progressDetail(p('artists', 0, 0), 'h')).toBe('h');
  });
});

describe('the screen rules', () => {
  it.each([
    ['0123456789abcde', false],
    ['0123456789abcdef', true],
    [' 0123456789ABCDEF0123456789abcdef ', true],
    ['a'.repeat(64), true],
    ['a'.repeat(65), false],
    ['0123456789abcdeg', false],
    ['', false],
  ])('client id %j is valid: %s', (id, valid) => expect(isValidClientId(id)).toBe(valid));

  it.each([
    ['  0123456789  ', '0123456789'],
    ['0123456789a', '0123…789a'],
  ])('short client id of %j', (id, short) => expect(shortClientId(id)).toBe(short));

  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [5, 5, 100],
  ])('%s of %s artists classified is %s %%', (classifiedArtists, artistCount, share) =>
    expect(coverageOf({ classifiedArtists, artistCount })).toBe(share));

  it('filters the folders by genre, folder or artist', () => {
    const g = (genre: string, folder: string, artists: string[]) => ({ genre, folder, artists, artistCount: artists.length, likes: 1 });
    const groups = [g('Rock', 'Rock', ['Muse']), g('Électro · House', 'Electro\\House', ['Daft Punk']), g('Jazz', 'Jazz', [])];
    const names = (filter: string) => filterGroups(groups, filter).map((x) => x.genre);
    expect(names('  ')).toEqual(['Rock', 'Électro · House', 'Jazz']);
    expect(names(' HOUSE ')).toEqual(['Électro · House']);
    expect(names('electro\\')).toEqual(['Électro · House']);
    expect(names('daft')).toEqual(['Électro · House']);
    expect(names('zz')).toEqual(['Jazz']);
  });

  it('names the catalogue lookups by artist, else by count', () => {
    expect(catalogProgress({ done: 3, total: 0, artist: 'Muse' })).toEqual({ phase: 'catalog', done: 3, total: 1, label: 'Catalogues publics — Muse' });
    expect(catalogProgress({ done: 3, total: 9, artist: '' }).label).toBe('Catalogues publics… 3/9');
  });
});
