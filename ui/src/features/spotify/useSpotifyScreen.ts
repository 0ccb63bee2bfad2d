// The Spotify screen's parts, each a hook of one concern: the status (and the busy value), the
// profile form, the long work with its progress, the connection, the picture offer and the genre
// folders; and the status load at mount. The view's pieces reach their part through
// `useScreenPart` (SpotifyScreenContext).

import { useEffect } from 'react';
import { isDesktop } from '../../core/bridge';
import { activeSpotifyProfile, updateSpotifyProfile } from '../../stores/spotifyProfiles';
import { useAvatarOffer } from './useAvatarOffer';
import { useConnectFlow } from './useConnectFlow';
import { useGenreFolders } from './useGenreFolders';
import { useImportJob } from './useImportJob';
import { useProfileEditor } from './useProfileEditor';
import { useSpotifyStatus } from './useSpotifyStatus';

export type { SpotifyBusy } from './useSpotifyStatus';

export function useSpotifyScreen() {
  const status = useSpotifyStatus();
  const avatar = useAvatarOffer();
  const editor = useProfileEditor(status);
  const job = useImportJob(status, editor);
  const connection = useConnectFlow(status, editor, job, avatar);
  const folders = useGenreFolders(status.status);

  // Once per mount: the screen stays mounted once visited.
  useEffect(() => {
    if (!isDesktop) {
      status.setBusy(null);
      return;
    }
    void (async () => {
      try {
        const s = await status.load(editor.takeStatus, true);
        const p = activeSpotifyProfile();
        if (!s || !s.connected || s.knowledge.likedCount === 0) return;
        if (p && !p.lastSyncedAt) editor.recordImport(s);
        else if (p && s.avatarUrl && !p.avatarUrl) {
          updateSpotifyProfile(p.id, { avatarUrl: s.avatarUrl, displayName: s.knowledge.displayName ?? p.displayName });
          editor.refreshProfiles();
          avatar.offer(s.avatarUrl);
        } else avatar.offer(s.avatarUrl);
      } catch (error) {
        status.fail(error);
      } finally {
        status.setBusy(null);
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the screen's first load, once per mount; the parts it calls are the first render's
  }, []);

  return { status, editor, job, connection, avatar, folders };
}

export type SpotifyScreen = ReturnType<typeof useSpotifyScreen>;
