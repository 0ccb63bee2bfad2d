// The linked cloud account: the link the core holds (tokens stay there), the sign-out and the
// dictionary sync with the cloud.

import { useState } from 'react';
import { clearCloudLink } from '../../api';
import { errorText } from '../../core/errors';
import { isCloudLinked, syncToastBody } from '../../lib/account';
import type { DbCloudLink } from '../../lib/records';
import { syncKnowledgeCloud } from '../../stores/knowledgeCache';
import { useFx } from '../../widgets/fx';
import type { AccountActions } from './useAccountBusy';
import { cloudLogout } from './cloudApi';

export function useCloudLink({ userId, run, reload }: AccountActions) {
  const fx = useFx();
  const [link, setLink] = useState<DbCloudLink | null>(null);

  const signOut = () =>
    run(async () => {
      // The page holds no token: the core revokes the stored session when it drops the link.
      await cloudLogout('').catch(() => {});
      try {
        await clearCloudLink(userId);
        setLink(null);
        fx.toast({ kind: 'ok', title: 'Déconnecté du cloud', body: 'Profil local intact.' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Cloud indisponible', body: errorText(error) });
      }
    });

  const syncNow = () =>
    run(async () => {
      try {
        const result = await syncKnowledgeCloud(userId);
        await reload();
        fx.toast({ kind: 'ok', title: 'Knowledge synchronisée', body: syncToastBody(result.pushed, result.filled) });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Sync knowledge', body: errorText(error) });
      }
    });

  return { link, linked: isCloudLinked(link), take: setLink, signOut, syncNow };
}

export type CloudLink = ReturnType<typeof useCloudLink>;
