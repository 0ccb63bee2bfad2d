// The users store against a fake bridge: one hand-over and one first load per start, the purge,
// the merge on forced reloads, entering, creating and removing.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fake as sharedFake } from '../test/fakeBridge';

const fake = sharedFake();

async function load() {
  vi.resetModules();
  return import('./users');
}

const stored = (id: string, lastUsedAt = 10, color = '#5EC4B0') => ({ id, name: id, color, avatarUrl: null, createdAt: 1, lastUsedAt });

beforeEach(() => {
  localStorage.clear();
});


describe('a start', () => {
  it('sends the hand-over and the first load once, however many callers', async () => {
    const users = await load();
    fake.answer('db_list_users', [stored('u_1')]);
    fake.answer('db_get_session', 'u_1');
    await Promise.all([users.migrateLegacyStorage(), users.loadUsers(), users.loadUsers(), users.createUser('  ')]);
    expect(fake.sent().filter((c) => c === 'db_migrate_legacy')).toHaveLength(1);
    expect(fake.sent().filter((c) => c === 'db_list_users')).toHaveLength(1);
    expect(fake.sent().filter((c) => c === 'db_get_session')).toHaveLength(1);
    expect(users.sessionUserId()).toBe('u_1');
    expect(localStorage.getItem('tunegrove.db.frontendMigrated.v1')).toBe('1');
    const created = fake.calls.find((c) => c.cmd === 'db_upsert_user')!.args!.user as { name: string; color: string };
    expect(created).toMatchObject({ name: 'Moi', color: '#C4A484' });
  });

  it('with the marker set, removes every other tunegrove. key and sends no hand-over', async () => {
    localStorage.setItem('tunegrove.db.frontendMigrated.v1', '1');
    localStorage.setItem('tunegrove.users.v1', '{}');
    localStorage.setItem('tunegrove.u.u_1.oled-black.v2', '1');
    localStorage.setItem('elsewhere', 'x');
    const users = await load();
    await users.loadUsers();
    expect(fake.sent()).not.toContain('db_migrate_legacy');
    expect(Object.keys(localStorage).sort()).toEqual(['elsewhere', 'tunegrove.db.frontendMigrated.v1']);
  });

  it('keeps the keys and retries at the next call when the hand-over fails, and logs it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('tunegrove.prefs.v1', '{"volume":0.5}');
    fake.answer('db_migrate_legacy', () => {
      throw 'Base de données verrouillée.';
    });
    const users = await load();
    await users.loadUsers();
    expect(log).toHaveBeenCalledWith('[Tunegrove] migration DB:', 'Base de données verrouillée.');
    expect(localStorage.getItem('tunegrove.prefs.v1')).toBe('{"volume":0.5}');
    expect(localStorage.getItem('tunegrove.db.frontendMigrated.v1')).toBeNull();
    await users.migrateLegacyStorage();
    expect(fake.sent().filter((c) => c === 'db_migrate_legacy')).toHaveLength(2);
    expect(fake.calls[0].args!.payload).toMatchObject({ prefsByUser: { legacy: { volume: 0.5 } } });
    log.mockRestore();
  });

  it('sets ready even when the load fails, leaving the list as it was', async () => {
    fake.answer('db_list_users', () => {
      throw 'Base de données verrouillée.';
    });
    const users = await load();
    await users.loadUsers();
    expect(users.usersReady()).toBe(true);
    expect(users.usersByRecency()).toEqual([]);
  });
});

describe('reloads', () => {
  it("keep the page's newer record and take the session id only when none was known", async () => {
    fake.answer('db_list_users', [stored('u_1', 10), stored('u_2', 5)]);
    fake.answer('db_get_session', null);
    const users = await load();
    await users.loadUsers();
    await users.enterUser('u_2');
    fake.answer('db_get_session', 'u_1');
    await users.loadUsers(true);
    expect(users.sessionUserId()).toBe('u_2');
    expect(users.usersByRecency()[0].id).toBe('u_2');
  });
});

describe('entering and removing', () => {
  it('enters by stamping the user, storing the session and scoping the stores', async () => {
    fake.answer('db_list_users', [stored('u_1', 1)]);
    const users = await load();
    const { currentUserScope } = await import('./userScope');
    await users.loadUsers();
    const entered = await users.enterUser('u_1');
    expect(entered!.lastUsedAt).toBeGreaterThan(1);
    expect(fake.sent().slice(-2)).toEqual(['db_upsert_user', 'db_set_session']);
    expect(fake.calls.at(-1)!.args).toEqual({ userId: 'u_1' });
    expect(currentUserScope()).toBe('u_1');
    expect(await users.enterUser('nobody')).toBeNull();
  });

  it("rejects with the core's lock message and does not scope the stores", async () => {
    fake.answer('db_list_users', [stored('u_1')]);
    fake.answer('db_set_session', () => {
      throw 'Session verrouillée.';
    });
    const users = await load();
    const { currentUserScope } = await import('./userScope');
    await users.loadUsers();
    await expect(users.enterUser('u_1')).rejects.toBe('Session verrouillée.');
    expect(currentUserScope()).toBeNull();
  });

  it("removes the user's own keys only, deletes it in the core and leaves the session", async () => {
    fake.answer('db_list_users', [stored('u_1'), stored('u_10')]);
    const users = await load();
    await users.loadUsers();
    await users.enterUser('u_1');
    localStorage.setItem('tunegrove.u.u_1.libraries.v3', '{}');
    localStorage.setItem('tunegrove.u.u_10.libraries.v3', '{}');
    await users.removeUser('u_1');
    expect(Object.keys(localStorage)).toContain('tunegrove.u.u_10.libraries.v3');
    expect(Object.keys(localStorage)).not.toContain('tunegrove.u.u_1.libraries.v3');
    expect(fake.sent().slice(-2)).toEqual(['db_delete_user', 'db_set_session']);
    expect(fake.calls.at(-1)!.args).toEqual({ userId: null });
    expect(users.usersByRecency().map((u) => u.id)).toEqual(['u_10']);
  });
});
