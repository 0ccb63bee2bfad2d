// The offer to take the Spotify account's picture as the user's avatar: once per user and
// picture while the window stays open, whichever the answer.

import { useCallback, useRef, useState } from 'react';
import { avatarOfferKey } from '../../lib/spotifyScreen';
import { useUserSession } from '../../stores/session';
import { useFx } from '../../widgets/fx';

const ignore = () => {};

export function useAvatarOffer() {
  const fx = useFx();
  const session = useUserSession();
  const [avatarOffer, setAvatarOffer] = useState<string | null>(null);
  const user = useRef(session.user);
  user.current = session.user;

  const offer = useCallback((url: string | null | undefined) => {
    const picture = url?.trim();
    const u = user.current;
    if (!picture || !u || u.avatarUrl === picture) return;
    if (sessionStorage.getItem(avatarOfferKey(u.id, picture)) === '1') return;
    setAvatarOffer(picture);
  }, []);

  const answer = async (use: boolean) => {
    const u = session.user;
    const url = avatarOffer;
    if (!u || !url) return;
    if (use) await session.setAvatar(u.id, url).catch(ignore);
    sessionStorage.setItem(avatarOfferKey(u.id, url), '1');
    setAvatarOffer(null);
    if (use) fx.toast({ kind: 'ok', title: 'Photo de profil', body: 'Ta PP Spotify est maintenant ton avatar.' });
  };

  return { user: session.user, avatarOffer, offer, answer };
}

export type AvatarOffer = ReturnType<typeof useAvatarOffer>;
