import { describe, expect, it } from 'vitest';
import { track } from '../test/tracks';
import type { GenreGroup } from './records';
import { findPlanFolder, folderButtons, suggestFolder, triageRules, typedFolder } from './triage';

const group = (folder: string, genre = folder.replaceAll('\\', ' · ')): GenreGroup => ({ folder, genre, tracks: [] });
const unknown = (fields: Partial<Parameters<typeof track>[0]> & { path: string }) =>
  track({ genre: 'Sans genre', folder: 'Sans genre', ...fields });

describe('folder suggestions', () => {
  const plan = [group('Sans genre', 'Sans genre'), group('Électronique\\Drum & Bass'), group('Rock\\Indie'), group('Doublons', 'Doublons')];
  it.each([
    ['a D&B file name finds the plan’s "&" spelling', unknown({ path: '/m/x Drum & Bass mix.mp3' }), plan, 'Électronique\\Drum & Bass', 'indice D&B'],
    ['the rule’s folder when the plan lacks it', unknown({ path: '/m/x Drum & Bass mix.mp3' }), [], 'Électronique\\Drum and Bass', 'indice D&B'],
    ['rock comes before pop', unknown({ path: '/m/a.mp3', title: 'Pop Rock Anthem' }), [], 'Rock\\Rock', 'indice rock'],
    ['a BPM when no keyword matches', unknown({ path: '/m/a.mp3', title: 'Untitled', bpm: 174 }), [], 'Électronique\\Drum and Bass', '174 BPM'],
    ['BPM bounds are included', unknown({ path: '/m/a.mp3', title: 'Untitled', bpm: 148 }), [], 'Électronique\\Techno', '148 BPM'],
    ['a performer name', unknown({ path: '/m/a.mp3', title: 'Bande', artist: 'Ninho' }), [], 'Hip-Hop\\Rap FR', 'artiste rap FR'],
    ['"\\b" keeps "rage" out of "garage"', unknown({ path: '/m/garage.mp3', title: 'Garage' }), [group('Rock\\Garage')], 'Rock\\Garage', 'proche de Rock/Garage'],
    ['a plan folder named in the title', unknown({ path: '/m/a.mp3', title: 'Best of Indie 2020' }), [group('Alt\\Shoegaze'), group('Indie', 'Indie')], 'Rock\\Indie', 'mot-clé indie'],
    ['a plan folder inside brackets', unknown({ path: '/m/a.mp3', title: 'Song [shoegaze edit]' }), [group('Alt\\Shoegaze')], 'Alt\\Shoegaze', 'proche de Alt/Shoegaze'],
  ])('%s', (_, t, folders, folder, reason) => {
    expect(suggestFolder(t, folders)).toMatchObject({ folder, reason });
  });

  it('gives the genre of the plan folder, or the path with " · "', () => {
    expect(suggestFolder(unknown({ path: '/m/a.mp3', title: 'indie' }), [group('Rock\\Indie', 'Indé')])?.genre).toBe('Indé');
    expect(suggestFolder(unknown({ path: '/m/a.mp3', title: 'indie' }), [])?.genre).toBe('Rock · Indie');
  });

  it('leaves short segments and special groups out, and says nothing without a clue', () => {
    expect(suggestFolder(unknown({ path: '/m/a.mp3', title: 'emo song' }), [group('Emo')])).toBeNull();
    expect(suggestFolder(unknown({ path: '/m/a.mp3', title: 'Sans genre x' }), [group('Sans genre', 'Sans genre')])).toBeNull();
  });

  it('has the 36 rules', () => expect(triageRules).toHaveLength(36));

  it('finds a plan folder by folder (any separator and case), then by genre', () => {
    expect(findPlanFolder([group('rock/indie')], 'Rock\\Indie')?.folder).toBe('rock/indie');
    expect(findPlanFolder([group('Indé', 'Rock · Indie')], 'Rock\\Indie')?.folder).toBe('Indé');
    expect(findPlanFolder([group('Rock\\Metal')], 'Rock\\Indie')).toBeNull();
  });
});

describe('the folder buttons and typed folders', () => {
  const folders = [group('Sans genre', 'Sans genre'), group('Illisible', 'Illisible'), ...Array.from({ length: 30 }, (_, i) => group(`G${i}\\Sub`))];
  it('offers at most 24 real folders, filtered on folder or genre', () => {
    expect(folderButtons(folders, '')).toHaveLength(24);
    expect(folderButtons(folders, '  G2 ').map((g) => g.folder)).toEqual(['G2\\Sub', 'G20\\Sub', 'G21\\Sub', 'G22\\Sub', 'G23\\Sub', 'G24\\Sub', 'G25\\Sub', 'G26\\Sub', 'G27\\Sub', 'G28\\Sub', 'G29\\Sub']);
    expect(folderButtons(folders, 'sans')).toEqual([]);
  });

  it.each([
    ['Rock/Indie', { folder: 'Rock\\Indie', genre: 'Rock · Indie' }],
    ['  Jazz  ', { folder: 'Jazz', genre: 'Jazz' }],
    ['Rock//Indie/', { folder: 'Rock\\\\Indie\\', genre: 'Rock · Indie' }],
    ['   ', null],
  ])('%j', (text, expected) => expect(typedFolder(text)).toEqual(expected));
});
