import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import {
  cutLabel,
  duplicateKey,
  durationsClose,
  findDuplicates,
  flattenGroupTracks,
  keeperScore,
  markCutTracks,
  markDuplicates,
  normalizeArtistForKey,
  normalizeMatchText,
  normalizeTitleForKey,
  stripCopySuffix,
} from './duplicates';

describe('the 3:00 cut', () => {
  it.each([
    [180, true],
    [180.0, true],
    [179.9, false],
    [180.4, false],
    [null, false],
  ])('a track of %s s is cut: %s', (secs, cut) => {
    const [out] = markCutTracks([track({ path: '/a.mp3', durationSecs: secs })]);
    expect(out.genre === cutLabel && out.folder === cutLabel).toBe(cut);
  });

  it('refiles only the paths of the given set and leaves the others as they were', () => {
    const a = track({ path: '/a.mp3', durationSecs: 180 });
    const b = track({ path: '/b.mp3', durationSecs: 180 });
    const out = markCutTracks([a, b], new Set(['/b.mp3']));
    expect(out[0]).toBe(a);
    expect(out[1]).toMatchObject({ genre: cutLabel, folder: cutLabel, title: null });
  });

  it('flattens groups keeping each path once', () => {
    const a = track({ path: '/a.mp3' });
    const groups = [{ genre: 'Rock', folder: 'Rock', tracks: [a] }, { genre: 'Pop', folder: 'Pop', tracks: [a, track({ path: '/b.mp3' })] }];
    expect(flattenGroupTracks(groups).map((t) => t.path)).toEqual(['/a.mp3', '/b.mp3']);
  });
});

describe('keys', () => {
  it.each([
    ['l’amour', 'l amour'],
    ["l'amour", 'lamour'],
    ['Beyoncé & Jay', 'beyonce and jay'],
    ['Song (Live) [2010]', 'song'],
    ['Plain Words 42', 'plain words 42'],
    ['  Two  Spaces ', 'two spaces'],
  ])('match text of %s is %s', (text, key) => expect(normalizeMatchText(text)).toBe(key));

  it.each([
    ['01 Intro', 'intro'],
    ['[02] - Intro', 'intro'],
    ['1999', '1999'],
    ['Title (Official Video)', 'title'],
    ['Title Official Music Video', 'title'],
    ['Title lyrics video HQ', 'title'],
    ['Titre 4711', 'titre 4711'],
    ['Hard Audio Work', 'hard work'],
    ['Headphones', 'headphones'],
    ['12 Monkeys', 'monkeys'],
    ['Intro  Outro', 'intro outro'],
  ])('title key of %s is %s', (title, key) => expect(normalizeTitleForKey(title)).toBe(key));

  it.each([
    ['Artist feat. Other', 'artist'],
    ['Artist ft Other', 'artist'],
    ['Artist featuring Other', 'artist'],
    ['Artist', 'artist'],
    ['Feat', 'feat'],
  ])('artist key of %s is %s', (artist, key) => expect(normalizeArtistForKey(artist)).toBe(key));

  it.each([
    ['Song - Copy', 'Song'],
    ['Song_copie 2', 'Song'],
    ['Song (2)', 'Song'],
    ['Song (copy)', 'Song'],
    ['Song -copie', 'Song'],
    ['Copycat', 'Copycat'],
  ])('%s loses its copy mark: %s', (stem, out) => expect(stripCopySuffix(stem)).toBe(out));

  it('uses tags when both keys are long enough, else a file key of 8 characters or more', () => {
    expect(duplicateKey(track({ path: '/x.mp3', artist: 'Artist feat. B', title: 'Title (Official Video)' }))).toBe('t:artist|title');
    expect(duplicateKey(track({ path: '/m/Night Drive Mix (2).flac' }))).toBe('f:night drive mix');
    expect(duplicateKey(track({ path: '/m/Song - Copy.mp3' }))).toBeNull();
  });
});

describe('copies of one recording', () => {
  it.each([
    [200, 215, true],
    [300, 330, true],
    [100, 125, false],
    [180, 400, true],
    [null, 400, true],
  ])('durations %s and %s are close: %s', (a, b, close) => expect(durationsClose(a, b)).toBe(close));

  it('keeps the 400 s copy over the one cut at 3:00', () => {
    const cut = track({ path: '/a/x.mp3', artist: 'Artist', title: 'Title', durationSecs: 180 });
    const full = track({ path: '/b/x.mp3', artist: 'Artist', title: 'Title', durationSecs: 400 });
    expect(keeperScore(full) - keeperScore(cut)).toBe(400 + 80);
    expect(findDuplicates([cut, full])).toEqual([{ keeper: full, extras: [cut] }]);
  });

  it('weighs the format against the copy number', () => {
    const flac = track({ path: '/m/Night Drive Mix (2).flac', durationSecs: 200 });
    const mp3 = track({ path: '/m/Night Drive Mix.mp3', durationSecs: 200 });
    expect(keeperScore(flac) - keeperScore(mp3)).toBe(80 - 30);
    expect(findDuplicates([mp3, flac])[0].keeper).toBe(flac);
  });

  it('anchors each cluster on its first unused track', () => {
    const tagged = (path: string, durationSecs: number) => track({ path, artist: 'Artist', title: 'Title', durationSecs });
    const [a, b, c] = [tagged('/a.mp3', 200), tagged('/b.mp3', 230), tagged('/c.mp3', 240)];
    expect(findDuplicates([a, b, c])).toEqual([{ keeper: c, extras: [b] }]);
  });

  it('never keeps a copy already marked while another exists', () => {
    const marked = track({ path: '/a.flac', artist: 'Artist', title: 'Title', genre: 'Doublons', folder: 'Doublons', bitrateKbps: 320 });
    const plain = track({ path: '/b.mp3', artist: 'Artist', title: 'Title' });
    expect(findDuplicates([marked, plain])[0].keeper).toBe(plain);
  });

  it('returns the very same list when nothing repeats, and refiles the extras otherwise', () => {
    const tracks = [track({ path: '/a.mp3', artist: 'A1', title: 'T1' }), track({ path: '/b.mp3', artist: 'A2', title: 'T2' })];
    expect(markDuplicates(tracks)).toBe(tracks);
    const copy = track({ path: '/c.mp3', artist: 'A1', title: 'T1', bitrateKbps: 96 });
    expect(markDuplicates([...tracks, copy]).map((t) => t.folder)).toEqual(['Rock', 'Rock', 'Doublons']);
  });

  it('ties go to the path that sorts first', () => {
    const b = track({ path: '/b.mp3', artist: 'Artist', title: 'Title' });
    const a = track({ path: '/a.mp3', artist: 'Artist', title: 'Title' });
    expect(findDuplicates([b, a])[0].keeper).toBe(a);
  });
});

describe('the search for copies across a library', () => {
  // Every kind of key side by side: tagged copies, the same title by other artists, names
  // of files without tags (with copy suffixes), keys too short to count, durations apart.
  const library = Array.from({ length: 3000 }, (_, i) => {
    const n = i % 7 === 1 ? i - 1 : i;
    const tagged = i % 5 !== 0;
    return track({
      path: `/m/${i % 3 ? 'a' : 'b'}/${i}${tagged ? '.mp3' : n === i ? ` Morceau sans tag ${n}.flac` : ` Morceau sans tag ${n} (1).flac`}`,
      artist: tagged ? `Artiste ${n % 40}${i % 11 === 0 ? ' feat. Autre' : ''}` : null,
      title: tagged ? (i % 13 === 0 ? 'Ab' : `Titre ${n % 600}`) : null,
      durationSecs: i % 17 === 0 ? 180 : 200 + (i % 9 === 0 ? 60 : i % 3),
      bitrateKbps: 128 + (i % 4) * 64,
    });
  });

  it('finds the clusters that grouping the tracks by their written key finds', () => {
    // The plain rule: tracks of one key, clustered on their first unused track of close duration.
    const byKey = new Map<string, typeof library>();
    for (const t of library) {
      const key = duplicateKey(t);
      if (key !== null) byKey.set(key, [...(byKey.get(key) ?? []), t]);
    }
    const expected = [...byKey.values()].flatMap((group) => {
      const used = new Set<string>();
      return group.flatMap((anchor) => {
        if (used.has(anchor.path)) return [];
        const cluster = group.filter((t) => !used.has(t.path) && durationsClose(t.durationSecs, anchor.durationSecs));
        cluster.forEach((t) => used.add(t.path));
        return cluster.length < 2 ? [] : [cluster.map((t) => t.path).sort()];
      });
    });
    const found = findDuplicates(library).map((c) => [c.keeper, ...c.extras].map((t) => t.path).sort());
    const order = (clusters: string[][]) => clusters.map((paths) => paths.join(' ')).sort();
    expect(expected.length).toBeGreaterThan(100);
    expect(order(found)).toEqual(order(expected));
  });
});
