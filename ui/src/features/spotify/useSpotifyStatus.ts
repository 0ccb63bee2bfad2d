// The status of the Spotify screen: the last `SpotifyStatus` with the profile it describes, the
// one busy value of the screen's long actions and the text of "Import bloqué". A status load
// started later, or a command's answer, wins over a load still running.

import { useCallback, useRef, useState } from 'react';
import { spotifyErrorText } from '../../core/errors';
import type { SpotifyStatus } from '../../lib/records';
import { activeSpotifyProfile, loadSpotifyStatus } from '../../stores/spotifyProfiles';

export type SpotifyBusy = null | 'boot' | 'connect' | 'sync' | 'enrich';

interface ShownStatus {
  /** The page's active profile when the answer came: the core's, since every command asserts it. */
  profileId: string | null;
  status: SpotifyStatus;
}

export function useSpotifyStatus() {
  const [shown, setShown] = useState<ShownStatus | null>(null);
  const [busy, setBusyState] = useState<SpotifyBusy>('boot');
  const [errorText, setErrorText] = useState<string | null>(null);
  // What the flows read after an await, and the number of the load allowed to show its answers.
  const latest = useRef({ busy: 'boot' as SpotifyBusy, shown: null as ShownStatus | null, turn: 0 });

  const setBusy = useCallback((next: SpotifyBusy) => {
    latest.current.busy = next;
    setBusyState(next);
  }, []);

  const put = useCallback((status: SpotifyStatus | null) => {
    const next = status ? { profileId: activeSpotifyProfile()?.id ?? null, status } : null;
    latest.current.shown = next;
    setShown(next);
  }, []);

  /** A command's answer: shown, and no load still running shows an older one after it. */
  const show = useCallback(
    (status: SpotifyStatus) => {
      latest.current.turn++;
      put(status);
    },
    [put],
  );

  /**
   * The status sequence of the active profile; `take` sees each status it shows. Resolves with
   * the last one, or null when a later load or answer took its place; a failure rejects, and
   * with `clearOnFailure` the status shown is then none.
   */
  const load = useCallback(
    async (take: (status: SpotifyStatus) => void, clearOnFailure = false): Promise<SpotifyStatus | null> => {
      const turn = ++latest.current.turn;
      const keep = (status: SpotifyStatus) => {
        if (latest.current.turn !== turn) return;
        put(status);
        take(status);
      };
      try {
        const status = await loadSpotifyStatus(keep);
        keep(status);
        return latest.current.turn === turn ? status : null;
      } catch (error) {
        // A summary shown before the failure is no status to act on.
        if (clearOnFailure && latest.current.turn === turn) put(null);
        throw error;
      }
    },
    [put],
  );

  const busyNow = useCallback(() => latest.current.busy, []);
  /** A failure shown under "Import bloqué"; returns its text. */
  const fail = useCallback((error: unknown) => {
    const text = spotifyErrorText(error);
    setErrorText(text);
    return text;
  }, []);

  /** The status shown when it describes that profile; none for another profile or for none. */
  const statusOf = useCallback(
    (profileId: string) => (profileId && latest.current.shown?.profileId === profileId ? latest.current.shown.status : null),
    [],
  );

  return {
    status: shown?.status ?? null,
    /** The profile the status shown describes. */
    statusProfileId: shown?.profileId ?? null,
    busy,
    errorText,
    connected: !!shown?.status.connected,
    working: busy === 'sync' || busy === 'enrich',
    setBusy,
    busyNow,
    setErrorText,
    fail,
    show,
    load,
    statusOf,
  };
}

export type SpotifyStatusState = ReturnType<typeof useSpotifyStatus>;
