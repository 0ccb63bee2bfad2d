// The page's records against the core's answers: each interface's keys are the field keys the core
// writes for its record (`--list-commands` gives them per command), so a field renamed, added or
// dropped on either side fails here instead of reaching a screen as undefined.
import { describe, expect, it } from 'vitest';
import { coreCommands } from '../test/coreTable';
import type {
  CloudSyncResult,
  DbAccountPreset,
  DbCloudLink,
  DbDetectionEvent,
  DbFavorite,
  DbGenrePeek,
  DbImportGenrePeek,
  DbLibraryScan,
  DbSpotifyImport,
  DbSpotifyProfile,
  DbUser,
  GenreGroup,
  Knowledge,
  KnowledgeArtist,
  KnowledgeGroup,
  KnowledgeSummary,
  LocalAuthStatus,
  MigrateLegacyResult,
  OrganizeResult,
  ScanResult,
  SpotifyStatus,
  Track,
} from './records';

type Missing<T, K extends readonly PropertyKey[]> = Exclude<keyof T, K[number]>;

/** Exactly the keys of T: the type check holds the list to the interface, the test holds it to the core. */
function keysOf<T>() {
  return <const K extends readonly (keyof T & string)[]>(
    keys: [Missing<T, K>] extends [never] ? K : K & { missing: Missing<T, K> },
  ): readonly string[] => keys;
}

/** [the page's interface, the core's record it mirrors, its keys]. */
const interfaces: Array<[string, string, readonly string[]]> = [
  ['DbUser', 'DbUser', keysOf<DbUser>()(['id', 'name', 'color', 'avatarUrl', 'createdAt', 'lastUsedAt'])],
  [
    'Track',
    'Track',
    keysOf<Track>()([
      'path', 'fileName', 'title', 'artist', 'album', 'year', 'genre', 'folder', 'durationSecs', 'bpm', 'musicalKey',
      'bitrateKbps',
    ]),
  ],
  ['GenreGroup', 'LocalScanGroup', keysOf<GenreGroup>()(['genre', 'folder', 'tracks'])],
  [
    'ScanResult',
    'LocalScanResult',
    keysOf<ScanResult>()([
      'root', 'fileCount', 'unreadCount', 'unknownCount', 'lookedUpCount', 'sortedPercent', 'groups', 'ceilingReached',
    ]),
  ],
  // A stored analysis reads back as the scan's answer did, without whether the scan met its ceiling.
  [
    'ScanResult',
    'DbScanResult',
    keysOf<Omit<ScanResult, 'ceilingReached'>>()([
      'root', 'fileCount', 'unreadCount', 'unknownCount', 'lookedUpCount', 'sortedPercent', 'groups',
    ]),
  ],
  ['GenreGroup', 'DbGenreGroup', keysOf<GenreGroup>()(['genre', 'folder', 'tracks'])],
  [
    'Track',
    'DbTrack',
    keysOf<Track>()([
      'path', 'fileName', 'title', 'artist', 'album', 'year', 'genre', 'folder', 'durationSecs', 'bpm', 'musicalKey',
      'bitrateKbps',
    ]),
  ],
  ['OrganizeResult', 'OrganizeOutcome', keysOf<OrganizeResult>()(['copied', 'moved', 'skipped', 'errors', 'destination'])],
  ['DbGenrePeek', 'DbGenrePeek', keysOf<DbGenrePeek>()(['genre', 'folder', 'count'])],
  ['DbDetectionEvent', 'DbDetectionEvent', keysOf<DbDetectionEvent>()(['at', 'percent', 'delta', 'reason'])],
  [
    'DbLibraryScan',
    'DbLibraryScan',
    keysOf<DbLibraryScan>()([
      'id', 'userId', 'root', 'savedAt', 'selectedFolder', 'mode', 'fileCount', 'unreadCount', 'unknownCount',
      'lookedUpCount', 'sortedPercent', 'groupCount', 'folderCount', 'durationSecs', 'topGenres', 'detectionLog',
      'isActive',
    ]),
  ],
  [
    'DbSpotifyProfile',
    'DbSpotifyProfile',
    keysOf<DbSpotifyProfile>()([
      'id', 'userId', 'name', 'clientId', 'createdAt', 'lastUsedAt', 'displayName', 'avatarUrl', 'lastSyncedAt',
      'likedCount', 'artistCount', 'groupCount', 'isActive',
    ]),
  ],
  ['DbImportGenrePeek', 'DbImportGenrePeek', keysOf<DbImportGenrePeek>()(['genre', 'folder', 'artistCount', 'likes'])],
  [
    'DbSpotifyImport',
    'DbSpotifyImport',
    keysOf<DbSpotifyImport>()([
      'id', 'userId', 'profileId', 'profileName', 'displayName', 'avatarUrl', 'savedAt', 'syncedAt', 'likedCount',
      'artistCount', 'classifiedArtists', 'groupCount', 'topGenres', 'isActive',
    ]),
  ],
  [
    'DbCloudLink',
    'DbCloudLink',
    keysOf<DbCloudLink>()(['userId', 'accountId', 'email', 'apiBaseUrl', 'lastSyncAt', 'linkedAt', 'hasTokens']),
  ],
  ['LocalAuthStatus', 'LocalAuthStatus', keysOf<LocalAuthStatus>()(['userId', 'hasPassword'])],
  ['MigrateLegacyResult', 'LegacyMigrationResult', keysOf<MigrateLegacyResult>()(['migrated', 'diskImported'])],
  ['KnowledgeArtist', 'KnowledgeArtist', keysOf<KnowledgeArtist>()(['name', 'spotifyId', 'likes', 'rawGenres', 'parent', 'sub'])],
  ['Knowledge', 'Knowledge', keysOf<Knowledge>()(['version', 'syncedAt', 'displayName', 'likedCount', 'artists'])],
  ['KnowledgeGroup', 'KnowledgeGroup', keysOf<KnowledgeGroup>()(['genre', 'folder', 'artistCount', 'likes', 'artists'])],
  [
    'KnowledgeSummary',
    'KnowledgeSummary',
    keysOf<KnowledgeSummary>()(['syncedAt', 'displayName', 'likedCount', 'artistCount', 'classifiedArtists', 'groups']),
  ],
  ['SpotifyStatus', 'SpotifyStatus', keysOf<SpotifyStatus>()(['connected', 'hasStoredAuth', 'clientId', 'avatarUrl', 'knowledge'])],
  ['CloudSyncResult', 'CloudSyncResult', keysOf<CloudSyncResult>()(['pushed', 'filled', 'lastSyncAt', 'profileId'])],
];

/** Records the page keeps open-ended (a favourite's or a preset's own fields): the keys it names must exist. */
const openEnded: Array<[string, string, readonly string[]]> = [
  ['DbFavorite', 'DbFavorite', ['id', 'userId'] satisfies Array<keyof DbFavorite>],
  ['DbAccountPreset', 'DbAccountPreset', ['id', 'userId'] satisfies Array<keyof DbAccountPreset>],
];

describe('the page’s records and the core’s answers', () => {
  const commands = coreCommands();
  const answered = new Map<string, string[]>();
  for (const { answer } of commands) for (const [record, keys] of Object.entries(answer.records)) answered.set(record, keys);

  it.each(interfaces)('%s has the keys of the core’s %s', (_, record, keys) => {
    expect(answered.has(record), `some command answers a ${record}`).toBe(true);
    expect([...keys].sort()).toEqual([...answered.get(record)!].sort());
  });

  it.each(openEnded)('%s names keys the core’s %s has', (_, record, keys) => {
    expect(answered.get(record)).toEqual(expect.arrayContaining([...keys]));
  });

  it('every record a command answers has its interface here', () => {
    const mirrored = new Set([...interfaces, ...openEnded].map(([, record]) => record));
    expect([...answered.keys()].filter((record) => !mirrored.has(record)).sort()).toEqual([]);
  });
});
