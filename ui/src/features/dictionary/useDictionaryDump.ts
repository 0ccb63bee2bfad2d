// The dictionary of the active Spotify profile: its dump (loaded at mount, again past the cache
// when the profiles change elsewhere, and on "Rafraîchir"), the profile switch, and what the
// screen reads off the dump (entries, tree, figures). `loads` counts the loads that answered, so
// the tree can open its parents once per load.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { profilesChangedBus } from '../../core/buses';
import { errorText } from '../../core/errors';
import { buildDictionaryTree, dictionaryEntries, dictionaryFigures, loadedToastBody } from '../../lib/dictionary';
import type { SpotifyProfile } from '../../lib/profiles';
import type { Knowledge } from '../../lib/records';
import { invalidateKnowledge, loadKnowledge } from '../../stores/knowledgeCache';
import { activateSpotifyProfile, activeSpotifyProfile, profilesByRecency, selectSpotifyProfile } from '../../stores/spotifyProfiles';
import { useFx } from '../../widgets/fx';

export function useDictionaryDump() {
  const fx = useFx();
  const [dump, setDump] = useState<Knowledge | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [loads, setLoads] = useState(0);
  const [profiles, setProfiles] = useState<SpotifyProfile[]>(profilesByRecency);
  const [activeProfile, setActiveProfile] = useState<SpotifyProfile | null>(activeSpotifyProfile);
  const alive = useRef(true);

  const load = useCallback(
    async (force: boolean, announce: boolean) => {
      setLoading(true);
      setError(null);
      if (force) invalidateKnowledge();
      try {
        const next = await loadKnowledge();
        if (!alive.current) return;
        setDump(next);
        setLoads((n) => n + 1);
        if (announce) fx.toast({ kind: 'ok', title: 'Dictionnaire à jour', body: loadedToastBody(Object.keys(next.artists).length) });
      } catch (e) {
        if (!alive.current) return;
        setError(errorText(e));
        setDump(null);
        if (announce) fx.toast({ kind: 'warn', title: 'Rafraîchissement impossible', body: errorText(e) });
      } finally {
        if (alive.current) setLoading(false);
      }
    },
    [fx],
  );

  useEffect(() => {
    alive.current = true;
    void load(false, false);
    const stop = profilesChangedBus.subscribe(() => {
      setProfiles(profilesByRecency());
      setActiveProfile(activeSpotifyProfile());
      void load(true, false);
    });
    return () => {
      alive.current = false;
      stop();
    };
  }, [load]);

  async function switchProfile(id: string) {
    const chosen = selectSpotifyProfile(id);
    if (!chosen) return;
    setActiveProfile(chosen);
    setProfiles(profilesByRecency());
    profilesChangedBus.emit();
    setLoading(true);
    try {
      await activateSpotifyProfile(chosen.id);
      await load(false, false);
    } catch (e) {
      setError(errorText(e));
      setLoading(false);
    }
  }

  const entries = useMemo(() => dictionaryEntries(dump), [dump]);
  const tree = useMemo(() => buildDictionaryTree(entries), [entries]);
  const figures = useMemo(() => dictionaryFigures(entries, tree), [entries, tree]);

  return {
    dump,
    loading,
    error,
    loads,
    profiles,
    activeProfile,
    entries,
    tree,
    figures,
    refresh: () => load(true, true),
    switchProfile,
  };
}

export type DictionaryDump = ReturnType<typeof useDictionaryDump>;
