// The account screen against the fake bridge and a stubbed fetch: the service's refusals, the
// address stored without its trailing "/", the sync toast, and a preset older than a field.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake as sharedFake } from '../../test/fakeBridge';

const fake = sharedFake();
vi.setConfig({ testTimeout: 20_000 });
const lea = { id: 'u_lea', name: 'Léa', color: '#5EC4B0', avatarUrl: null, createdAt: 1, lastUsedAt: 10 };
let answers: Record<string, () => Response>;
const seen: string[] = [];

async function mount() {
  vi.resetModules();
  const { UserSessionProvider, useUserSession } = await import('../../stores/session');
  const { PrefsProvider, usePrefs } = await import('../../stores/prefs');
  const { FxProvider } = await import('../../widgets/fx');
  const { AccountScreen } = await import('./AccountScreen');
  const probe: { prefs?: ReturnType<typeof usePrefs> } = {};
  function Enter() {
    const session = useUserSession();
    probe.prefs = usePrefs();
    if (session.ready && !session.user) void session.enter('u_lea');
    return session.user ? <AccountScreen color={session.user.color} /> : null;
  }
  render(
    <UserSessionProvider>
      <PrefsProvider>
        <FxProvider>
          <Enter />
        </FxProvider>
      </PrefsProvider>
    </UserSessionProvider>,
  );
  await screen.findByText('Identité & cloud');
  return probe;
}

const json = (status: number, value: unknown) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
const lastToast = () => {
  const all = document.querySelectorAll('.toast');
  const t = all[all.length - 1];
  return [t?.querySelector('.toast-title')?.textContent, t?.querySelector('.toast-body')?.textContent];
};

async function login(url?: string) {
  if (url !== undefined) fireEvent.change(screen.getByLabelText('URL API'), { target: { value: url } });
  fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'lea@example.org' } });
  fireEvent.change(screen.getByLabelText('Mot de passe'), { target: { value: 'motdepasse' } });
  fireEvent.submit(screen.getByLabelText('Email').closest('form')!);
  await act(() => new Promise((r) => setTimeout(r, 20)));
}

beforeEach(() => {
  localStorage.clear();
  seen.length = 0;
  answers = { '/health': () => json(200, {}) };
  vi.stubGlobal('fetch', (input: string) => {
    const path = new URL(input).pathname;
    seen.push(input);
    return Promise.resolve(answers[path]?.() ?? json(404, {}));
  });
  fake.answer('db_list_users', [lea]);
  fake.answer('db_upsert_user', (args: Record<string, unknown> | undefined) => args?.user);
  fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: false });
  fake.answer('db_list_favorites', []);
  fake.answer('db_list_account_presets', []);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('the cloud block', () => {
  it.each([
    ['a JSON error', () => json(401, { error: 'Identifiants invalides.' }), 'Identifiants invalides.'],
    ['no JSON body', () => new Response('nope', { status: 401 }), 'HTTP 401'],
  ])('a 401 with %s shows its text under "Cloud indisponible"', async (_, answer, text) => {
    answers['/auth/login'] = answer;
    await mount();
    await login();
    await waitFor(() => expect(lastToast()).toEqual(['Cloud indisponible', text]));
    expect(fake.sent()).not.toContain('db_set_cloud_link');
  });

  it('stores the address without its trailing "/" and shows the link', async () => {
    answers['/auth/login'] = () => json(200, { accountId: 'acc', email: 'lea@example.org', accessToken: 'a', refreshToken: 'r', expiresAt: 5 });
    fake.answer('db_set_cloud_link', (args: Record<string, unknown> | undefined) => ({ ...args, lastSyncAt: null, linkedAt: 1, hasTokens: true }));
    await mount();
    await login('http://127.0.0.1:9999/');
    await waitFor(() => expect(lastToast()).toEqual(['Connecté', 'lea@example.org']));
    expect(fake.calls.find((c) => c.cmd === 'db_set_cloud_link')?.args).toMatchObject({ apiBaseUrl: 'http://127.0.0.1:9999', refreshToken: 'r' });
    expect(seen).toContain('http://127.0.0.1:9999/auth/login');
  });

  it.each([
    [{ pushed: 1, filled: 0 }, '1 artiste poussé vers le cloud.'],
    [{ pushed: 2, filled: 3 }, '2 artistes poussés vers le cloud · 3 genres comblés via le pool.'],
  ])('syncs and reports %o', async (result, body) => {
    fake.answer('db_get_cloud_link', { userId: 'u_lea', accountId: 'acc', email: 'lea@example.org', apiBaseUrl: null, lastSyncAt: null, linkedAt: 1, hasTokens: true });
    fake.answer('knowledge_cloud_sync', { ...result, lastSyncAt: 9, profileId: null });
    await mount();
    fireEvent.click(await screen.findByText('Sync knowledge'));
    await waitFor(() => expect(lastToast()).toEqual(['Knowledge synchronisée', body]));
  });
});

describe('presets', () => {
  it('applying a preset saved before a field existed gives that field its default', async () => {
    fake.answer('db_list_account_presets', [{ id: 'preset_1', userId: 'u_lea', name: 'Vieux', prefs: { volume: 0.1 }, createdAt: 1, updatedAt: 1 }]);
    const probe = await mount();
    act(() => probe.prefs!.patch({ musicVolume: 0.2 }));
    fireEvent.click(await screen.findByText('Appliquer'));
    expect(probe.prefs!.prefs.volume).toBe(0.1);
    expect(probe.prefs!.prefs.musicVolume).toBe(0.8);
    expect(lastToast()).toEqual(['Preset appliqué', 'Vieux']);
  });
});
