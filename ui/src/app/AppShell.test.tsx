// The frame against the fake bridge: the gate's PIN form and spotlight, the locked rail, the view switch and
// its toasts, the palette's keyboard, and the render-failure screen.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake as sharedFake } from '../test/fakeBridge';

const fake = sharedFake();
// The gate waits out its tile animation on every entry; a loaded machine needs the room.
vi.setConfig({ testTimeout: 20_000 });
const lea = { id: 'u_lea', name: 'Léa', color: '#5EC4B0', avatarUrl: null, createdAt: 1, lastUsedAt: 10 };

async function mount() {
  vi.resetModules();
  const { AppShell } = await import('./AppShell');
  const { UserSessionProvider } = await import('../stores/session');
  const { PrefsProvider } = await import('../stores/prefs');
  const { FxProvider } = await import('../widgets/fx');
  render(
    <UserSessionProvider>
      <PrefsProvider>
        <FxProvider>
          <AppShell />
        </FxProvider>
      </PrefsProvider>
    </UserSessionProvider>,
  );
}

const toastTitles = () => Array.from(document.querySelectorAll('.toast .toast-title')).map((t) => t.textContent);
const frame = () => document.querySelector('.app-frame')!;

beforeEach(() => {
  localStorage.clear();
  fake.answer('db_list_users', [lea]);
  fake.answer('db_upsert_user', (args: Record<string, unknown> | undefined) => args?.user);
});

afterEach(cleanup);

async function enterLea() {
  fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: false });
  await mount();
  fireEvent.click(await screen.findByText('Entrer'));
  await waitFor(() => expect(frame().getAttribute('data-session')).toBe('open'), { timeout: 2000 });
}

describe('the gate', () => {
  it('is painted first; the locked rail’s rim and the gate’s glows join on the frame after', async () => {
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    try {
      await mount();
      await waitFor(() => expect(document.querySelector('.gate-title')).not.toBeNull());
      const joined = () => ({ rim: !!document.querySelector('nav.rail .rail-spin'), glows: !!document.querySelector('.gate-orbs') });
      expect(joined()).toEqual({ rim: false, glows: false });
      // The frame that lays the gate out, then the one after it has been painted.
      for (let i = 0; i < 2; i++) act(() => frames.splice(0).forEach((callback) => callback(performance.now())));
      expect(joined()).toEqual({ rim: true, glows: true });
    } finally {
      raf.mockRestore();
    }
  });

  it('asks a protected profile for its PIN in a masked field; wrong, cancel and right', async () => {
    fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: true });
    fake.answer('local_auth_verify', (args: Record<string, unknown> | undefined) => args?.password === 'secret42');
    await mount();
    await waitFor(() => expect(document.querySelector('.gate-title')!.textContent).toBe('Qui écoute\u00a0?'));
    expect(frame().getAttribute('data-session')).toBe('locked');
    expect(document.querySelector('nav.rail')!.getAttribute('aria-hidden')).toBe('true');

    fireEvent.click(screen.getByText('Entrer'));
    const field = (await screen.findByLabelText('PIN / mot de passe pour Léa')) as HTMLInputElement;
    expect(field.type).toBe('password');
    fireEvent.change(field, { target: { value: 'wrong1' } });
    fireEvent.submit(field.closest('form')!);
    expect(await screen.findByText('PIN / mot de passe incorrect.')).toBeTruthy();

    fireEvent.click(screen.getByText('Annuler'));
    expect(screen.getByText('Entrer')).toBeTruthy();
    const sentBefore = fake.sent().length;
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(fake.sent().length).toBe(sentBefore);

    fireEvent.click(screen.getByText('Entrer'));
    const again = (await screen.findByLabelText('PIN / mot de passe pour Léa')) as HTMLInputElement;
    fireEvent.change(again, { target: { value: 'secret42' } });
    fireEvent.submit(again.closest('form')!);
    await waitFor(() => expect(frame().getAttribute('data-session')).toBe('open'), { timeout: 2000 });
    expect(fake.calls.find((c) => c.cmd === 'db_set_session')?.args).toEqual({ userId: 'u_lea' });
    expect(toastTitles()).toContain('C’est parti');
  });

  it('releases the tile when the core refuses the session', async () => {
    fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: false });
    fake.answer('db_set_session', () => {
      throw 'Profil verrouillé — saisis le PIN / mot de passe.';
    });
    await mount();
    fireEvent.click(await screen.findByText('Entrer'));
    // The pick shows first (the status check comes before it), then the refusal releases it.
    await waitFor(() => expect(document.querySelector('.gate-tile.is-picked')).not.toBeNull());
    await waitFor(() => expect(document.querySelector('.gate-tile.is-picked')).toBeNull(), { timeout: 2000 });
    expect(fake.sent()).toContain('db_set_session');
    await waitFor(() => expect((screen.getByText('Entrer').closest('button') as HTMLButtonElement).disabled).toBe(false));
    expect(frame().getAttribute('data-session')).toBe('locked');
  });

  it('asks for the PIN before deleting a protected profile', async () => {
    fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: true });
    fake.answer('local_auth_verify', true);
    await mount();
    fireEvent.click(await screen.findByTitle('Supprimer ce profil'));
    fireEvent.click(screen.getByText('Supprimer'));
    const field = await screen.findByLabelText('PIN / mot de passe pour Léa');
    expect(fake.sent()).not.toContain('db_delete_user');
    fireEvent.change(field, { target: { value: 'secret42' } });
    fireEvent.submit(field.closest('form')!);
    await waitFor(() => expect(fake.sent()).toContain('db_delete_user'));
    expect(fake.sent().indexOf('local_auth_verify')).toBeLessThan(fake.sent().indexOf('db_delete_user'));
    expect(await screen.findByText('Crée ton profil')).toBeTruthy();
  });
});

describe('the gate spotlight', () => {
  it('follows every move, and in steps that catch up once the pointer rests where the window paints without a GPU', async () => {
    await mount();
    await waitFor(() => expect(document.querySelector('.gate-spot')).not.toBeNull());
    const gate = document.querySelector('.user-gate')!;
    const move = (x: number, y: number) =>
      act(() => void gate.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: x, clientY: y })));
    // Where the spot's centre is: moved by its transform, or without a GPU placed by its offsets.
    const spotAt = () => {
      const { style } = document.querySelector('.gate-spot') as HTMLElement;
      if (document.documentElement.dataset.paint !== 'software') return style.transform;
      return `translate(${parseFloat(style.left) + 420}px, ${parseFloat(style.top) + 420}px)`;
    };
    move(100, 80);
    move(110, 90);
    expect(spotAt()).toBe('translate(110px, 90px)');
    document.documentElement.setAttribute('data-paint', 'software');
    try {
      move(110, 90);
      await waitFor(() => expect(spotAt()).toBe('translate(110px, 90px)'));
      move(300, 200);
      move(320, 210);
      expect(spotAt()).toBe('translate(110px, 90px)');
      await waitFor(() => expect(spotAt()).toBe('translate(320px, 210px)'));
      move(400, 300);
      expect(spotAt()).toBe('translate(320px, 210px)');
      await waitFor(() => expect(spotAt()).toBe('translate(400px, 300px)'));
    } finally {
      document.documentElement.removeAttribute('data-paint');
    }
  });
});

describe('the open frame', () => {
  it('nudges instead of opening while locked', async () => {
    fake.answer('local_auth_status', { userId: 'u_lea', hasPassword: false });
    await mount();
    await screen.findByText('Entrer');
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(document.querySelector('nav.rail')!.classList.contains('is-nudged')).toBe(true);
    expect(document.querySelector('.global-search')).toBeNull();
  });

  it('switches views with one toast each, none for the current view', async () => {
    await enterLea();
    const before = toastTitles().length;
    fireEvent.click(screen.getByLabelText('Retour à l’écran d’accueil'));
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(toastTitles().length).toBe(before);
    fireEvent.click(screen.getByLabelText('Artistes et genres du profil Spotify actif'));
    await waitFor(() => expect(frame().getAttribute('data-view')).toBe('knowledge'));
    await waitFor(() => expect(toastTitles()).toContain('Dictionnaire d’artistes'));
    expect(screen.getByLabelText('Artistes et genres du profil Spotify actif').getAttribute('aria-current')).toBe('page');
  });

  it('runs the palette from the keyboard', async () => {
    await enterLea();
    fireEvent.keyDown(window, { key: 'K', metaKey: true });
    const input = await screen.findByLabelText('Recherche');
    fireEvent.change(input, { target: { value: 'historique' } });
    await waitFor(() => expect(document.querySelectorAll('.global-search-item')).toHaveLength(2));
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(document.querySelector('.global-search-item.is-active .global-search-title')!.textContent).toBe('Historique Spotify');
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(frame().getAttribute('data-view')).toBe('spotifyHistory'));
    await waitFor(() => expect(document.querySelector('.global-search')).toBeNull());
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const reopened = await screen.findByLabelText('Recherche');
    fireEvent.change(reopened, { target: { value: 'zzz' } });
    expect(await screen.findByText('Aucun résultat pour « zzz ».')).toBeTruthy();
  });
});

describe('the error boundary', () => {
  it('shows the message and stack of a render failure', async () => {
    const { ErrorBoundary } = await import('./ErrorScreen');
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): never {
      throw new Error('cassé');
    }
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(document.querySelector('pre')!.textContent).toMatch(/^cassé\n\nError: cassé/);
    quiet.mockRestore();
  });
});
