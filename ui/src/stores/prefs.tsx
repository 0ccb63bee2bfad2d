// The interface preferences of the entered user: loaded from the core when the user changes,
// saved whole on every change, and written on the page root for the style sheet and widgets.

import { createContext, type ReactNode, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { isDesktop } from '../core/bridge';
import {
  clampPrefs,
  defaultPrefs,
  mutedPrefs,
  type Prefs,
  rootFxState,
  unmutedPrefs,
  unwrapStoredPrefs,
} from '../lib/prefs';
import { fetchPrefs, storePrefs } from '../api/users';
import { setPreviewVolume } from './previewAudio';
import { UserSessionContext } from './session';
import { currentUserScope } from './userScope';

export type { Prefs } from '../lib/prefs';
export { defaultPrefs } from '../lib/prefs';
export { playPoc, playTone, resumeAudio } from './sounds';

export interface PrefsValue {
  prefs: Prefs;
  patch: (partial: Partial<Prefs>) => void;
  reset: () => void;
  replace: (next: Partial<Prefs> | Record<string, unknown>) => void;
  muteFx: () => void;
  unmuteFx: () => void;
}

const nothing = () => {};

// Outside a provider the defaults hold and every operation does nothing.
const PrefsContext = createContext<PrefsValue>({
  prefs: defaultPrefs,
  patch: nothing,
  reset: nothing,
  replace: nothing,
  muteFx: nothing,
  unmuteFx: nothing,
});

export const usePrefs = (): PrefsValue => useContext(PrefsContext);

/** Writes `prefs` on the page root (switches and variables) and into the preview player. */
export function applyPrefs(prefs: Prefs): void {
  const root = document.documentElement;
  const { attributes, variables } = rootFxState(prefs);
  for (const [name, value] of Object.entries(attributes)) root.setAttribute(name, value);
  for (const [name, value] of Object.entries(variables)) root.style.setProperty(name, value);
  setPreviewVolume(prefs.musicVolume);
}

/** Sends the whole object for the user in scope, without waiting; a failure is ignored. */
export function savePrefs(prefs: Prefs): void {
  const userId = currentUserScope();
  if (!userId) return;
  storePrefs(userId, { ...prefs }).catch(() => {});
}

/** The user's stored preferences merged over the defaults, or none (nothing stored, or a failure). */
export async function loadUserPrefs(userId: string): Promise<Record<string, unknown> | null> {
  try {
    return unwrapStoredPrefs(await fetchPrefs(userId));
  } catch {
    return null;
  }
}

export function PrefsProvider({ children }: { children: ReactNode }) {
  const userId = useContext(UserSessionContext)?.user?.id ?? null;
  const [prefs, setPrefs] = useState<Prefs>(defaultPrefs);
  // Operations build on the latest object, even two in one event.
  const latest = useRef(prefs);

  useEffect(() => {
    let live = true;
    const show = (next: Prefs) => {
      if (!live) return;
      latest.current = next;
      applyPrefs(next);
      setPrefs(next);
    };
    if (!userId || !isDesktop) {
      show(defaultPrefs);
    } else {
      void loadUserPrefs(userId).then((stored) => show(stored ? clampPrefs(stored) : defaultPrefs));
    }
    return () => {
      live = false;
    };
  }, [userId]);

  const operations = useMemo(() => {
    const change = (make: (current: Prefs) => Prefs) => {
      const next = make(latest.current);
      latest.current = next;
      savePrefs(next);
      applyPrefs(next);
      setPrefs(next);
    };
    return {
      patch: (partial: Partial<Prefs>) => change((p) => clampPrefs({ ...p, ...partial })),
      reset: () => change(() => defaultPrefs),
      replace: (next: Partial<Prefs> | Record<string, unknown>) => change(() => clampPrefs({ ...defaultPrefs, ...next })),
      muteFx: () => change(mutedPrefs),
      unmuteFx: () => change(unmutedPrefs),
    };
  }, []);
  const value = useMemo<PrefsValue>(() => ({ prefs, ...operations }), [prefs, operations]);

  return <PrefsContext.Provider value={value}>{children}</PrefsContext.Provider>;
}
