import { describe, expect, it } from 'vitest';
import type { DbAccountPreset, DbSpotifyImport, DbSpotifyProfile, DbUser } from '../lib/records';
import { coreCommands } from '../test/coreTable';
import { fake } from '../test/fakeBridge';
import * as api from './index';

const user = {} as DbUser;
const profile = {} as DbSpotifyProfile;
const snapshot = {} as DbSpotifyImport;
const preset = {} as DbAccountPreset;

/** One call of every wrapper, with the command it must send. */
const wrappers: Array<[string, () => Promise<unknown>]> = [
  ['db_get_path', () => api.fetchDbPath()],
  ['db_reveal_path', () => api.revealDbPath()],
  ['db_list_users', () => api.listUsers()],
  ['db_upsert_user', () => api.upsertUser(user)],
  ['db_delete_user', () => api.deleteUser('u_1')],
  ['db_get_session', () => api.fetchSession()],
  ['db_set_session', () => api.storeSession(null)],
  ['db_get_prefs', () => api.fetchPrefs('u_1')],
  ['db_set_prefs', () => api.storePrefs('u_1', {})],
  ['db_migrate_legacy', () => api.migrateLegacy({})],
  ['local_auth_status', () => api.localAuthStatus('u_1')],
  ['local_auth_verify', () => api.localAuthVerify('u_1', '1234')],
  ['local_auth_set_password', () => api.localAuthSetPassword('u_1', '1234')],
  ['local_auth_clear_password', () => api.localAuthClearPassword('u_1', '1234')],
  ['db_list_scans', () => api.listScans('u_1')],
  ['db_get_scan', () => api.fetchScan('a-1')],
  ['db_save_scan', () => api.saveScan({ scan: {} as never, result: { groups: [] } as never })],
  ['db_set_active_scan', () => api.setActiveScan('u_1', 'a-1')],
  ['db_delete_scan', () => api.deleteScan('a-1')],
  ['db_list_spotify_profiles', () => api.listSpotifyProfiles('u_1')],
  ['db_upsert_spotify_profile', () => api.upsertSpotifyProfile(profile)],
  ['db_delete_spotify_profile', () => api.deleteStoredSpotifyProfile('p_1')],
  ['db_set_active_spotify_profile', () => api.setActiveSpotifyProfile('u_1', 'p_1')],
  ['db_list_spotify_imports', () => api.listSpotifyImports('u_1')],
  ['db_upsert_spotify_import', () => api.upsertSpotifyImport(snapshot)],
  ['db_set_active_spotify_import', () => api.setActiveSpotifyImport('u_1', 's-1')],
  ['db_list_favorites', () => api.listFavorites('u_1')],
  ['db_delete_favorite', () => api.deleteFavorite('f_1')],
  ['db_list_account_presets', () => api.listAccountPresets('u_1')],
  ['db_upsert_account_preset', () => api.upsertAccountPreset(preset)],
  ['db_delete_account_preset', () => api.deleteAccountPreset('preset_1')],
  ['db_get_cloud_link', () => api.fetchCloudLink('u_1')],
  ['db_set_cloud_link', () => api.storeCloudLink({ userId: 'u_1' })],
  ['db_clear_cloud_link', () => api.clearCloudLink('u_1')],
  ['ensure_library_access', () => api.ensureLibraryAccess('/m')],
  ['scan_local_library', () => api.scanLocalLibrary('/m')],
  ['enrich_local_genres', () => api.enrichLocalGenres('/m', [])],
  ['organize_local_library', () => api.organizeLocalLibrary({ root: '/m', destination: '/d', mode: 'copy', tracks: [] })],
  ['load_track_cover', () => api.loadTrackCover('/m/a.mp3')],
  ['activate_spotify_profile', () => api.activateSpotifyProfile(' p_1 ')],
  ['spotify_status_summary', () => api.spotifyStatusSummary()],
  ['spotify_status', () => api.spotifyStatus()],
  ['spotify_resume_session', () => api.spotifyResumeSession()],
  ['spotify_connect', () => api.spotifyConnect('abc')],
  ['spotify_sync_likes', () => api.spotifySyncLikes()],
  ['spotify_enrich_knowledge', () => api.spotifyEnrichKnowledge()],
  ['spotify_disconnect', () => api.spotifyDisconnect()],
  ['knowledge_group_artists', () => api.fetchGroupArtists(' Rock ')],
  ['knowledge_dump', () => api.knowledgeDump()],
  ['knowledge_cloud_sync', () => api.knowledgeCloudSync('u_1')],
];

/** Commands of the core that the interface never calls. */
const neverCalled = new Set(['db_upsert_favorite', 'active_spotify_profile']);

function coreTable(): Map<string, string[]> {
  return new Map(coreCommands().map((row) => [row.name, row.keys]));
}

async function sentBy(call: () => Promise<unknown>) {
  fake().reset();
  await call();
  expect(fake().calls).toHaveLength(1);
  const [{ cmd, args }] = fake().calls;
  return { cmd, keys: Object.keys(args ?? {}).sort() };
}

describe('the wrappers and the core command table', () => {
  const table = coreTable();

  it.each(wrappers)('%s: the name and argument keys the core decodes', async (name, call) => {
    const { cmd, keys } = await sentBy(call);
    expect(cmd).toBe(name);
    expect(table.has(name), `${name} is in the core's table`).toBe(true);
    expect(keys).toEqual([...table.get(name)!].sort());
  });

  it('every command of the core has its wrapper', () => {
    const wrapped = new Set(wrappers.map(([name]) => name));
    const unwrapped = [...table.keys()].filter((name) => !wrapped.has(name) && !neverCalled.has(name));
    expect(unwrapped).toEqual([]);
  });
});

describe('the library path guard', () => {
  it.each([
    ['a refused root', () => api.scanLocalLibrary('/home/ana/.ssh/')],
    ['a refused destination', () => api.organizeLocalLibrary({ root: '/m', destination: 'C:\\Program Files\\x', mode: 'move', tracks: [] })],
    ['an empty root', () => api.ensureLibraryAccess('')],
    ['a root with NUL', () => api.enrichLocalGenres('/m\0', [])],
  ])('%s rejects at once and sends nothing', async (_, call) => {
    await expect(call()).rejects.toBe('Ce chemin n’est pas autorisé.');
    expect(fake().calls).toEqual([]);
  });

  it('fills the default rename mode and sends null for an absent current password', async () => {
    await api.organizeLocalLibrary({ root: '/m', destination: '/d', mode: 'copy', tracks: [] });
    await api.localAuthSetPassword('u_1', '1234');
    expect(fake().calls.map((c) => c.args)).toMatchObject([
      { renameMode: 'artistTitle' },
      { currentPassword: null },
    ]);
  });

  it.each([
    ['a cover of an empty path', () => api.loadTrackCover(''), null],
    ['a cover of a path with NUL', () => api.loadTrackCover('/m/a\0.mp3'), null],
    ['the artists of a folder of spaces', () => api.fetchGroupArtists('   '), []],
    ['the activation of a blank profile id', () => api.activateSpotifyProfile('  '), null],
  ])('%s resolves without a call', async (_, call, value) => {
    await expect(call()).resolves.toEqual(value);
    expect(fake().calls).toEqual([]);
  });
});

describe('pickers and confirmation', () => {
  it.each([
    ['a chosen folder', '/home/ana/Musique', '/home/ana/Musique'],
    ['a cancelled dialog', null, null],
    ['an empty answer', '', null],
  ])('%s', async (_, answer, result) => {
    fake().folderAnswers = [answer];
    await expect(api.pickMusicFolder()).resolves.toBe(result);
    expect(fake().folderOptions).toEqual([{ title: 'Choisir un dossier de musique', recursive: true }]);
  });

  it('a refused folder fails with the guard text', async () => {
    fake().folderAnswers = ['/home/ana/.gnupg/x'];
    await expect(api.pickLibraryDestination()).rejects.toBe('Ce chemin n’est pas autorisé.');
    expect(fake().folderOptions).toEqual([{ title: 'Où créer ta bibliothèque triée ?', recursive: true }]);
  });

  it('asks before moving, as a warning titled for it', async () => {
    fake().confirmAnswers = [true];
    await expect(api.confirmMove(3, '/d')).resolves.toBe(true);
    expect(fake().confirmed).toEqual([
      [
        '3 titres seront déplacés vers :\n/d\n\nLes fichiers quitteront leur emplacement actuel. Continuer ?',
        { title: 'Confirmer le déplacement ?', kind: 'warning' },
      ],
    ]);
  });

  it('plays local files through the shell address, none for an empty path', () => {
    expect(api.previewUrl('/m/a.mp3')).toBe('http://asset.localhost/%2Fm%2Fa.mp3');
    expect(api.previewUrl('')).toBe('');
  });
});
