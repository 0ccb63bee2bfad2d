// What the Spotify and dictionary screens' tests share: the user who enters, a status record with
// plain defaults, and the real providers around a screen or its controller hook.
import type { ReactNode } from 'react';
import type { SpotifyStatus } from '../lib/records';

export const lea = { id: 'u_lea', name: 'Léa', color: '#5EC4B0', avatarUrl: null, createdAt: 1, lastUsedAt: 10 };

export function statusOf(over: Partial<SpotifyStatus> = {}, knowledge: Partial<SpotifyStatus['knowledge']> = {}): SpotifyStatus {
  return {
    connected: false,
    hasStoredAuth: false,
    clientId: null,
    avatarUrl: null,
    ...over,
    knowledge: { syncedAt: null, displayName: null, likedCount: 0, artistCount: 0, classifiedArtists: 0, groups: [], ...knowledge },
  };
}

/**
 * The session, preference and effect providers, showing their children once Léa has entered.
 * Imported afresh: call it after `vi.resetModules()`, before importing the screen, so both share
 * one set of stores.
 */
export async function enteredProviders(): Promise<(props: { children: ReactNode }) => ReactNode> {
  const { UserSessionProvider, useUserSession } = await import('../stores/session');
  const { PrefsProvider } = await import('../stores/prefs');
  const { FxProvider } = await import('../widgets/fx');
  function Entered({ children }: { children: ReactNode }) {
    const session = useUserSession();
    if (session.ready && !session.user) void session.enter(lea.id);
    return session.user ? children : null;
  }
  return ({ children }) => (
    <UserSessionProvider>
      <PrefsProvider>
        <FxProvider>
          <Entered>{children}</Entered>
        </FxProvider>
      </PrefsProvider>
    </UserSessionProvider>
  );
}
