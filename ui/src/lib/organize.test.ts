import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import {
  defaultLibraryName,
  finalDestination,
  joinChildPath,
  organizeDoneToasts,
  organizeStartToast,
  organizeTracks,
  renamePreview,
  resultLines,
  sampleTrack,
  sanitizeFolderName,
  shortenPath,
  type RenameMode,
} from './organize';

const here = dirname(fileURLToPath(import.meta.url));

interface RenameCase {
  why: string;
  file: string;
  mode: RenameMode;
  title: string | null;
  artist: string | null;
  expected: string;
}

const outcome = (fields: Partial<Parameters<typeof resultLines>[0]>) => ({ copied: 0, moved: 0, skipped: 0, errors: [], destination: '/home/u/Musique/Trié', ...fields });

describe('the destination', () => {
  it.each([
    ['D:\\Musique\\Trié', 'Bibliothèque triée'],
    ['/home/u/triés', 'Bibliothèque triée'],
    ['D:\\Dump', 'Trié — Dump'],
    ['/home/u/a:b/', 'Trié — a b'],
    ['/', 'Trié — Musique'],
  ])('%s proposes %s', (root, name) => expect(defaultLibraryName(root)).toBe(name));

  it.each([
    ['a/b:c', 'a b c'],
    ['  x\u0001\ty  ', 'x y'],
    ['<>|?*', ''],
    ['é'.repeat(90), 'é'.repeat(80)],
  ])('sanitises %j', (text, clean) => expect(sanitizeFolderName(text)).toBe(clean));

  it.each([
    ['C:/Users/x/', 'Tri', 'C:/Users/x/Tri'],
    ['C:\\Users\\x\\', 'Tri', 'C:\\Users\\x\\Tri'],
    ['/home/u/Musique', 'Tri', '/home/u/Musique/Tri'],
    ['/', 'Tri', '/Tri'],
  ])('joins %s and %s', (parent, name, joined) => expect(joinChildPath(parent, name)).toBe(joined));

  it('uses the parent alone without a sub-folder or with a blank name', () => {
    expect(finalDestination(null, true, 'x')).toBeNull();
    expect(finalDestination('/p', true, 'a/b:c')).toBe('/p/a b c');
    expect(finalDestination('/p', false, 'x')).toBe('/p');
    expect(finalDestination('/p', true, ' / ')).toBe('/p');
  });
});

describe('the file name preview', () => {
  // One table with the core's tests (src/local/target_names.cpp): the name shown is the name written.
  const cases = JSON.parse(readFileSync(join(here, '../../../tests/data/rename_cases.json'), 'utf8')) as RenameCase[];
  it('reads the shared cases', () => expect(cases.length).toBeGreaterThan(20));
  it.each(cases)('$why', ({ file, mode, title, artist, expected }) =>
    expect(renamePreview(track({ path: `/m/${file}`, title, artist }), mode)).toBe(expected),
  );

  it('without a track shows the pattern', () => expect(renamePreview(null, 'title')).toBe('Artiste - Titre.mp3'));

  it('samples a numbered file first', () => {
    const plain = track({ path: '/m/Song.mp3' });
    const numbered = track({ path: '/m/07_Song.mp3' });
    expect(sampleTrack([plain, numbered])).toBe(numbered);
    expect(sampleTrack([plain])).toBe(plain);
    expect(sampleTrack([])).toBeNull();
  });
});

describe('the organise flow’s texts', () => {
  it.each([
    ['/a/b/c', '/a/b/c'],
    ['/home/u/Musique/Trié', '/home/…/Musique/Trié'],
    ['D:\\Musique\\Dump\\Trié', 'D:/…/Dump/Trié'],
  ])('shortens %s', (path, short) => expect(shortenPath(path)).toBe(short));

  it('sends tracks of exactly 180 s to the cut folder only when asked', () => {
    const tracks = [track({ path: '/a', durationSecs: 180, folder: 'Rock', title: 'T' }), track({ path: '/b', durationSecs: 180.4 })];
    expect(organizeTracks(tracks, true).map((t) => t.folder)).toEqual(['Coupés à 3:00', 'Rock']);
    expect(organizeTracks(tracks, false)[0]).toEqual({ path: '/a', folder: 'Rock', title: 'T', artist: null });
  });

  it.each([
    [2, 5, 'artistTitle', 'Vers /home/…/Musique/Trié · 2 exclus (merde / doublons)'],
    [0, 5, 'artistTitle', 'Vers /home/…/Musique/Trié · 5 → Coupés à 3:00'],
    [0, 0, 'keep', 'Vers /home/…/Musique/Trié…'],
    [0, 0, 'title', 'Vers /home/…/Musique/Trié · renommage propre…'],
  ] as const)('start toast with %i excluded and %i cut', (excluded, cut, rename, body) =>
    expect(organizeStartToast('copy', '/home/u/Musique/Trié', excluded, cut, rename)).toEqual({ kind: 'go', title: 'Copie en cours', body }),
  );

  it.each([
    ['copy', outcome({ copied: 3 }), 0, [['ok', '3 copiés', 'Prêt dans /home/…/Musique/Trié.']]],
    ['copy', outcome({ copied: 1 }), 2, [['ok', '1 copié', 'Prêt · dossier « Coupés à 3:00 » dans /home/…/Musique/Trié.']]],
    ['copy', outcome({ copied: 1, errors: ['x', 'y'] }), 0, [['warn', '1 copié', '2 erreurs. Vérifie le bandeau d’erreurs.']]],
    ['copy', outcome({ skipped: 4 }), 0, [['ok', 'Déjà en place', 'Prêt dans /home/…/Musique/Trié.']]],
    [
      'move',
      outcome({ moved: 2, errors: ['x'] }),
      0,
      [
        ['warn', '2 déplacés', '1 erreur. Actualise l’analyse : certains chemins ont changé.'],
        ['hint', 'Chemins à jour ?', 'Après un déplacement, clique « Actualiser l’analyse » sur le dossier source (ou analyse la destination).'],
      ],
    ],
  ] as const)('%s result toasts %#', (mode, result, cut, expected) =>
    expect(organizeDoneToasts(result, mode, cut).map((t) => [t.kind, t.title, t.body])).toEqual(expected),
  );

  it('lists the first 12 of 20 errors and counts the rest', () => {
    const lines = resultLines(outcome({ copied: 2, skipped: 1, errors: Array.from({ length: 20 }, (_, i) => `e${i}`) }));
    expect(lines.counts).toEqual(['2 copiés', '1 déjà en place']);
    expect(lines.errors).toHaveLength(12);
    expect(lines.more).toBe('+ 8 autres…');
    expect(lines.errorTitle).toBe('20 erreurs — l’écriture a pu être partielle. En mode déplacement, actualise l’analyse avant de réessayer.');
    expect(resultLines(outcome({ skipped: 2 }))).toMatchObject({ nothingToDo: true, errorTitle: null, more: null });
  });
});
