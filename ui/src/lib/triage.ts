// The rules of the manual triage: which plan folders are offered, and which folder a track seems
// to belong to from its texts, its BPM or a folder name found in them.

import { duplicateLabel } from './duplicates';
import { unknownGenre, unreadGenre } from './exclusion';
import { displayPath } from './paths';
import type { GenreGroup, Track } from './records';

export interface FolderSuggestion {
  folder: string;
  genre: string;
  reason: string;
}

export interface TriageRule {
  pattern: RegExp;
  folder: string;
  reason: string;
}

const names = (list: string[]) => list.join('|');
const rule = (source: string, folder: string, reason: string): TriageRule => ({ pattern: new RegExp(source, 'i'), folder, reason });

// Performer names stand for styles their tags rarely carry.
const rageArtists = names(['playboi carti', 'ken carson']);
const frenchRappers = names(['ninho', 'jul', 'pnl', 'damso', 'sch', 'booba', 'nekfeu', 'orelsan', 'gazo', 'tiakola', 'plk']);
const bassHouseArtists = names(['joyryde']);
const handsUpArtists = names(['cascada', 'scooter']);
const afroArtists = names(['burna boy', 'wizkid']);
const latinArtists = names(['bad bunny']);

/** Tested in this order; the first match wins. */
export const triageRules: readonly TriageRule[] = [
  rule('phonk', 'Hip-Hop\\Phonk', 'mot-clé phonk'),
  rule('\\bdrill\\b', 'Hip-Hop\\Drill', 'mot-clé drill'),
  rule(`\\brage\\b|\\b(?:${rageArtists})\\b`, 'Hip-Hop\\Rage', 'indice rage'),
  rule('\\btrap\\b', 'Hip-Hop\\Trap', 'mot-clé trap'),
  rule(`\\b(?:${frenchRappers})\\b`, 'Hip-Hop\\Rap FR', 'artiste rap FR'),
  rule('\\brap\\b|hip[-\\s]?hop', 'Hip-Hop\\Rap', 'indice rap'),
  rule('hard bass|hardbass|russian|pumping', 'Électronique\\Hard Bass', 'titre bass'),
  rule('bassline', 'Électronique\\Bassline', 'mot-clé bassline'),
  rule(
    'drum[-\\s]?(&|and|n)[-\\s]?bass|\\bdnb\\b|\\bd\\s*&\\s*b\\b|neurofunk|liquid funk|jungle',
    'Électronique\\Drum and Bass',
    'indice D&B',
  ),
  rule('tech[-\\s]?house', 'Électronique\\Tech House', 'mot-clé tech house'),
  rule('deep[-\\s]?house', 'Électronique\\Deep House', 'mot-clé deep house'),
  rule(`bass[-\\s]?house|\\b(?:${bassHouseArtists})\\b`, 'Électronique\\Bass House', 'indice bass house'),
  rule('\\bhouse\\b', 'Électronique\\House', 'mot-clé house'),
  rule('frenchcore', 'Électronique\\Frenchcore', 'mot-clé frenchcore'),
  rule('hardstyle', 'Électronique\\Hardstyle', 'mot-clé hardstyle'),
  rule('\\bgabber\\b|hardcore', 'Électronique\\Hardcore', 'indice hardcore'),
  rule(`hands[-\\s]?up|\\b(?:${handsUpArtists})\\b`, 'Électronique\\Hands Up', 'artiste / style'),
  rule('\\bacid\\b', 'Électronique\\Acid', 'mot-clé acid'),
  rule('techno', 'Électronique\\Techno', 'indice techno'),
  rule('dubstep|riddim', 'Électronique\\Dubstep', 'mot-clé dubstep'),
  rule('psytrance|psy[-\\s]?trance', 'Électronique\\Psytrance', 'mot-clé psytrance'),
  rule('\\btrance\\b|\\bpsy\\b', 'Électronique\\Trance', 'indice trance'),
  rule('amapiano|afro[-\\s]?house', 'Électronique\\Amapiano', 'indice afro house'),
  rule('jazz|swing|bossa', 'Jazz\\Jazz', 'mot-clé jazz'),
  rule('reggae|dancehall', 'Reggae\\Reggae', 'mot-clé reggae'),
  rule(`afrobeats|\\b(?:${afroArtists})\\b`, 'Afro\\Afrobeats', 'indice afro'),
  rule(`reggaeton|\\b(?:${latinArtists})\\b`, 'Latin\\Reggaeton', 'indice latin'),
  rule('metalcore', 'Rock\\Metalcore', 'mot-clé metalcore'),
  rule('\\bmetal\\b', 'Rock\\Metal', 'mot-clé metal'),
  rule('\\bpunk\\b', 'Rock\\Punk', 'mot-clé punk'),
  rule('\\bindie\\b', 'Rock\\Indie', 'mot-clé indie'),
  rule('\\brock\\b', 'Rock\\Rock', 'indice rock'),
  rule('\\bsoul\\b', 'Soul\\Soul', 'mot-clé soul'),
  rule('\\bfunk\\b', 'Funk\\Funk', 'mot-clé funk'),
  rule('k-?pop', 'Pop\\K-Pop', 'mot-clé K-pop'),
  rule('\\bpop\\b', 'Pop\\Pop', 'mot-clé pop'),
];

const notAFolder = new Set([unknownGenre, unreadGenre, duplicateLabel]);

/** The plan folders a track may go to. */
export const triageCandidates = (folders: GenreGroup[]): GenreGroup[] => folders.filter((g) => !notAFolder.has(g.genre));

/** The folder buttons: candidates matching the filter, at most 24 (the first nine carry 1–9). */
export function folderButtons(folders: GenreGroup[], filter: string): GenreGroup[] {
  const needle = filter.trim().toLowerCase();
  const shown = triageCandidates(folders).filter(
    (g) => !needle || g.folder.toLowerCase().includes(needle) || g.genre.toLowerCase().includes(needle),
  );
  return shown.slice(0, 24);
}

const folderKey = (path: string) => path.replaceAll('/', '\\').toLowerCase();
const genreOfPath = (path: string) => path.replaceAll('\\', ' · ');

/** The plan's own spelling of a rule's folder, when the plan has it. */
export function findPlanFolder(candidates: GenreGroup[], path: string): GenreGroup | null {
  const key = folderKey(path);
  const byFolder = candidates.find((g) => folderKey(g.folder) === key);
  if (byFolder) return byFolder;
  const genre = genreOfPath(path).toLowerCase();
  const byGenre = candidates.find((g) => g.genre.toLowerCase() === genre);
  if (byGenre) return byGenre;
  const dnb = '\\drum and bass';
  if (key.endsWith(dnb)) {
    const other = `${key.slice(0, -dnb.length)}\\drum & bass`;
    return candidates.find((g) => folderKey(g.folder) === other) ?? null;
  }
  return null;
}

export function bpmFolderRule(bpm: number): string | null {
  if (bpm >= 160 && bpm <= 190) return 'Électronique\\Drum and Bass';
  if (bpm >= 118 && bpm <= 127) return 'Électronique\\House';
  if (bpm >= 128 && bpm <= 148) return 'Électronique\\Techno';
  return null;
}

function resolved(candidates: GenreGroup[], path: string, reason: string): FolderSuggestion {
  const plan = findPlanFolder(candidates, path);
  return { folder: plan?.folder ?? path, genre: plan?.genre ?? genreOfPath(path), reason };
}

export function suggestFolder(track: Track, folders: GenreGroup[]): FolderSuggestion | null {
  const candidates = triageCandidates(folders);
  const text = [track.title, track.fileName, track.artist, track.album].filter((part) => part).join(' ');
  const hit = triageRules.find((r) => r.pattern.test(text));
  if (hit) return resolved(candidates, hit.folder, hit.reason);
  if (track.bpm != null) {
    const byBpm = bpmFolderRule(track.bpm);
    if (byBpm) return resolved(candidates, byBpm, `${track.bpm} BPM`);
  }
  const lower = text.toLowerCase();
  const named = (s: string) =>
    lower === s ||
    lower.includes(` ${s} `) ||
    lower.startsWith(`${s} `) ||
    lower.endsWith(` ${s}`) ||
    lower.includes(`(${s}`) ||
    lower.includes(`[${s}`);
  const near = candidates.find((g) =>
    g.folder
      .split(/[/\\]/)
      .map((segment) => segment.trim())
      .some((segment) => segment.length > 3 && named(segment.toLowerCase())),
  );
  return near ? { folder: near.folder, genre: near.genre, reason: `proche de ${displayPath(near.folder)}` } : null;
}

/** A folder typed in the new-folder field: "/" read as "\", the genre its segments joined with " · ". */
export function typedFolder(text: string): { folder: string; genre: string } | null {
  const folder = text.trim().replaceAll('/', '\\');
  if (!folder) return null;
  const genre = folder.includes('\\')
    ? folder
        .split('\\')
        .filter((segment) => segment)
        .join(' · ')
    : folder;
  return { folder, genre };
}
