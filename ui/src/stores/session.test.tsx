// The session and preference providers: the gate at every start, db-changed reloads, entering
// loads that user's preferences onto the page root, and every change is saved whole.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake as sharedFake } from '../test/fakeBridge';

const fake = sharedFake();
let root: Root;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

type Session = import('./session').UserSession;
type PrefsValue = import('./prefs').PrefsValue;
let session: Session;
let prefs: PrefsValue;

async function mount() {
  vi.resetModules();
  const { UserSessionProvider, useUserSession } = await import('./session');
  const { PrefsProvider, usePrefs } = await import('./prefs');
  function Probe() {
    session = useUserSession();
    prefs = usePrefs();
    return null;
  }
  root = createRoot(document.createElement('div'));
  act(() =>
    root.render(
      <UserSessionProvider>
        <PrefsProvider>
          <Probe />
        </PrefsProvider>
      </UserSessionProvider>,
    ),
  );
  await flush();
}

const user = (id: string, lastUsedAt = 10) => ({ id, name: id, color: '#5EC4B0', avatarUrl: null, createdAt: 1, lastUsedAt });
const rootAttr = (name: string) => document.documentElement.getAttribute(name);

beforeEach(() => {
  localStorage.clear();
  fake.answer('db_list_users', [user('u_1', 10), user('u_2', 20)]);
  fake.answer('db_get_session', 'u_1');
});

afterEach(() => {
  act(() => root.unmount());
});

describe('the session', () => {
  it('starts at the gate, marking the core session user as the last one', async () => {
    await mount();
    expect(session.ready).toBe(true);
    expect(session.user).toBeNull();
    expect(session.lastUserId).toBe('u_1');
    expect(session.users.map((u) => u.id)).toEqual(['u_2', 'u_1']);
    expect(fake.sent().filter((c) => c === 'db_list_users')).toHaveLength(1);
  });

  // A reload keeps the page's session storage; the core decides whether its session still holds.
  it.each([
    ['the core still holds the user', 'u_1', null, 'u_1'],
    ['the core refuses the locked profile', 'u_1', 'Profil verrouillé — saisis le PIN / mot de passe.', null],
    ['the core session names another user', 'u_2', null, null],
  ])('after a reload: %s', async (_, marked, refusal, shown) => {
    sessionStorage.setItem('tunegrove.session.entered', marked);
    fake.answer('db_set_session', () => {
      if (refusal) throw refusal;
      return null;
    });
    await mount();
    expect(session.ready).toBe(true);
    expect(session.user?.id ?? null).toBe(shown);
    expect(sessionStorage.getItem('tunegrove.session.entered')).toBe(shown);
    // Nothing of a user the core refused is touched.
    if (!shown) expect(fake.sent()).not.toContain('db_upsert_user');
  });

  it('a start without an earlier entry shows the gate and asks nothing of the session', async () => {
    await mount();
    expect(session.user).toBeNull();
    expect(fake.sent()).not.toContain('db_set_session');
  });

  it('entering marks the page, leaving clears the mark', async () => {
    await mount();
    await act(() => session.enter('u_2'));
    expect(sessionStorage.getItem('tunegrove.session.entered')).toBe('u_2');
    act(() => session.leave());
    expect(sessionStorage.getItem('tunegrove.session.entered')).toBeNull();
  });

  it('reloads on db-changed for users, and the gate stays shown', async () => {
    await mount();
    fake.answer('db_list_users', [user('u_1'), user('u_2'), user('u_3', 30)]);
    fake.emit('db-changed', { entity: 'prefs', action: 'set', id: 'u_1' });
    await flush();
    expect(session.users).toHaveLength(2);
    fake.emit('db-changed', { entity: 'users', action: 'upsert', id: 'u_3' });
    await flush();
    expect(session.users.map((u) => u.id)).toEqual(['u_3', 'u_2', 'u_1']);
    expect(session.user).toBeNull();
  });

  it('throws outside its provider', async () => {
    vi.resetModules();
    const { useUserSession } = await import('./session');
    const Lost = () => (useUserSession(), null);
    const r = createRoot(document.createElement('div'));
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => act(() => r.render(<Lost />))).toThrow('useUserSession hors UserSessionProvider');
    log.mockRestore();
    await mount();
  });
});

describe('preferences', () => {
  it('loads the entered user’s stored preferences, clamped, onto the page root', async () => {
    fake.answer('db_get_prefs', { bundle: { volume: 2, cursor: false, toastMs: 20000 } });
    await mount();
    expect(rootAttr('data-fx-cursor')).toBe('on');
    await act(() => session.enter('u_2'));
    await flush();
    expect(session.user?.id).toBe('u_2');
    expect(prefs.prefs).toMatchObject({ volume: 1, cursor: false, toastMs: 20000 });
    expect(rootAttr('data-fx-cursor')).toBe('off');
    expect(document.documentElement.style.getPropertyValue('--toast-ms')).toBe('20000ms');
  });

  it('saves the whole object for the user in scope on each change; mute then unmute keeps the rest', async () => {
    fake.answer('db_get_prefs', {});
    await mount();
    await act(() => session.enter('u_1'));
    await flush();
    act(() => prefs.patch({ toasts: false, volume: 0.2, intensity: 0.5 }));
    act(() => prefs.muteFx());
    expect(rootAttr('data-fx-perf')).toBe('on');
    act(() => prefs.unmuteFx());
    const saves = fake.calls.filter((c) => c.cmd === 'db_set_prefs');
    expect(saves).toHaveLength(3);
    expect(saves[2].args).toMatchObject({ userId: 'u_1', prefs: { toasts: false, volume: 0.2, intensity: 1, cursor: true, background: false } });
    expect(Object.keys(saves[2].args!.prefs as object)).toHaveLength(14);
    expect(rootAttr('data-fx-perf')).toBe('off');
  });

  it('goes back to the defaults on leaving, clears the core session, and sends nothing while nobody is in scope', async () => {
    fake.answer('db_get_prefs', { volume: 0.1 });
    await mount();
    await act(() => session.enter('u_1'));
    await flush();
    expect(prefs.prefs.volume).toBe(0.1);
    act(() => session.leave());
    await flush();
    expect(prefs.prefs.volume).toBe(0.38);
    expect(fake.calls.filter((c) => c.cmd === 'db_set_session').map((c) => c.args)).toEqual([{ userId: 'u_1' }, { userId: null }]);
    act(() => prefs.patch({ volume: 0.5 }));
    expect(fake.sent()).not.toContain('db_set_prefs');
  });
});
