// Who uses the interface now. Every start shows the gate: nobody has entered until `enter`,
// whatever session row the core kept (that user is only marked as the last one). A reload of the
// page is no start: the user who had entered comes back when the core still holds them. Leaving
// clears the core's session row as well.

import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { importsChangedBus, profilesChangedBus } from '../core/buses';
import { onDbChanged } from '../core/events';
import type { DbUser } from '../lib/users';
import { loadAnalysesFromDb, resetAnalysisHistory } from './analysisHistory';
import { loadImportsFromDb, resetImportHistory } from './importHistory';
import { activateCurrentProfile, loadProfilesFromDb, resetSpotifyProfiles } from './spotifyProfiles';
import { setUserScope } from './userScope';
import * as store from './users';

export interface UserSession {
  user: DbUser | null;
  users: DbUser[];
  ready: boolean;
  lastUserId: string | null;
  refresh: () => void;
  enter: (id: string) => Promise<DbUser | null>;
  create: (pseudo: string, color?: string | null) => Promise<DbUser>;
  rename: (id: string, name: string) => Promise<DbUser | null>;
  recolor: (id: string, color: string) => Promise<DbUser | null>;
  setAvatar: (id: string, url: string | null) => Promise<DbUser | null>;
  remove: (id: string) => Promise<void>;
  leave: () => void;
}

export const UserSessionContext = createContext<UserSession | null>(null);

export function useUserSession(): UserSession {
  const value = useContext(UserSessionContext);
  if (!value) throw new Error('useUserSession hors UserSessionProvider');
  return value;
}

function dropUserData(): void {
  resetAnalysisHistory();
  resetImportHistory();
  resetSpotifyProfiles();
}

function announceUserData(): void {
  profilesChangedBus.emit();
  importsChangedBus.emit();
}

/** The entered user's collections, fresh from the core, before that user is shown. */
async function reloadUserData(): Promise<void> {
  dropUserData();
  await Promise.all([loadAnalysesFromDb(), loadProfilesFromDb(), loadImportsFromDb()]);
  announceUserData();
  await activateCurrentProfile().catch(() => {});
}

export function UserSessionProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<DbUser | null>(null);
  const [users, setUsers] = useState<DbUser[]>(() => store.usersByRecency());
  const [ready, setReady] = useState(store.usersReady);
  const [lastUserId, setLastUserId] = useState<string | null>(null);
  const userId = useRef<string | null>(null);

  const show = useCallback((next: DbUser | null) => {
    userId.current = next?.id ?? null;
    setUser(next);
  }, []);

  // Re-reads the list; the current user stays current (or none, when removed).
  const refresh = useCallback(() => {
    const list = store.usersByRecency();
    setUsers(list);
    const id = userId.current;
    show(id ? (list.find((u) => u.id === id) ?? null) : null);
  }, [show]);

  // The entered user's data is read before the user is shown, so no screen sees the last one's.
  const open = useCallback(
    async (entered: DbUser) => {
      setLastUserId(entered.id);
      await reloadUserData();
      setUsers(store.usersByRecency());
      show(entered);
    },
    [show],
  );

  useEffect(() => {
    let live = true;
    setUserScope(null);
    store
      .migrateLegacyStorage()
      .then(() => store.loadUsers())
      .then(() => store.resumeEnteredUser())
      .then(async (resumed) => {
        if (!live) return;
        if (resumed) await open(resumed);
        else {
          setUsers(store.usersByRecency());
          setLastUserId(store.sessionUserId());
        }
        if (live) setReady(true);
      });
    const stop = onDbChanged(({ entity }) => {
      if (entity !== 'users' && entity !== 'session') return;
      void store.loadUsers(true).then(() => live && refresh());
    });
    return () => {
      live = false;
      stop();
    };
  }, [refresh, open]);

  const value = useMemo<UserSession>(
    () => ({
      user,
      users,
      ready,
      lastUserId,
      refresh,
      async enter(id) {
        const entered = await store.enterUser(id);
        if (!entered) {
          show(null);
          return null;
        }
        await open(entered);
        return entered;
      },
      async create(pseudo, color) {
        const created = await store.createUser(pseudo, color);
        setUsers(store.usersByRecency());
        return created;
      },
      async rename(id, name) {
        const r = await store.renameUser(id, name);
        refresh();
        return r;
      },
      async recolor(id, color) {
        const r = await store.recolorUser(id, color);
        refresh();
        return r;
      },
      async setAvatar(id, url) {
        const r = await store.setUserAvatar(id, url);
        refresh();
        return r;
      },
      async remove(id) {
        await store.removeUser(id);
        refresh();
      },
      leave() {
        // The core's session is cleared too: that ends the user's unlock, so nobody at the gate
        // can act as them until their PIN is typed again.
        store.leaveSession();
        dropUserData();
        announceUserData();
        show(null);
      },
    }),
    [user, users, ready, lastUserId, refresh, show, open],
  );

  return <UserSessionContext.Provider value={value}>{children}</UserSessionContext.Provider>;
}
