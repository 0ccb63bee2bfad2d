import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { profileSelectedBus, profilesChangedBus } from '../../core/buses';
import type { SpotifyProfile } from '../../lib/profiles';
import { bubbleName, railFaceLabel, railMenuPosition, railProfileOrder } from '../../lib/spotifyHistory';
import { activeSpotifyProfile, profilesByRecency, selectSpotifyProfile } from '../../stores/spotifyProfiles';
import { AuraAvatar, profileBubbleColor, Tooltip } from '../../widgets';

export function ProfileBubble({ profile, hot, size = 40 }: { profile: SpotifyProfile; hot: boolean; size?: number }) {
  const name = bubbleName(profile);
  return (
    <AuraAvatar
      name={name}
      color={profileBubbleColor(name)}
      size={size}
      pictureUrl={profile.avatarUrl}
      compact
      interactive={false}
      className={hot ? 'is-hot' : undefined}
    />
  );
}

const readProfiles = () => ({ profiles: profilesByRecency(), activeId: activeSpotifyProfile()?.id ?? null });

/** The Spotify profiles as bubbles under the rail's Spotify entry: one click switches profile. */
export function RailProfileStack({ onOpenSpotify }: { onOpenSpotify: () => void }) {
  const [state, setState] = useState(readProfiles);
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState({ top: 0, left: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => profilesChangedBus.subscribe(() => setState(readProfiles())), []);

  const place = useCallback(() => {
    const rect = button.current?.getBoundingClientRect();
    if (rect) setPosition(railMenuPosition(rect, window.innerWidth));
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    place();
    // The menu sits at the end of the page, so the keyboard is taken to it and brought back.
    menu.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus({ preventScroll: true });
    const onPress = (e: globalThis.MouseEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !menu.current?.contains(target)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setOpen(false);
      button.current?.focus();
    };
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, place]);

  const ordered = railProfileOrder(state.profiles, state.activeId);
  const face = ordered[0];
  if (!face) return null;

  // Choosing tells the core (the profile is stored active); the Spotify screen, which opens next,
  // asserts it before its own reads, so the rail sends no activation of its own.
  function choose(profile: SpotifyProfile) {
    selectSpotifyProfile(profile.id);
    profilesChangedBus.emit();
    profileSelectedBus.emit(profile);
    setState(readProfiles());
    setOpen(false);
    onOpenSpotify();
  }

  const faceName = bubbleName(face);
  const label = railFaceLabel(faceName, ordered.length, open);
  return (
    <div className="rail-profiles">
      <button
        ref={button}
        type="button"
        className="rail-profiles-face"
        aria-label={label}
        aria-expanded={ordered.length > 1 ? open : undefined}
        onClick={() => (ordered.length > 1 ? setOpen((o) => !o) : choose(face))}
      >
        <ProfileBubble profile={face} hot />
        {ordered.length > 1 ? <span className="rail-profiles-more">+{ordered.length - 1}</span> : null}
        {open ? null : <Tooltip text={label} />}
      </button>
      {/* In the page's root stacking context, as every overlay: inside the rail (a context of its
          own, low in the layer table) the toasts would cover it. */}
      {open ? createPortal(
        <div ref={menu} className="rail-avatar-menu" role="menu" aria-label="Profils Spotify" style={position}>
          <div className="rail-avatar-menu-title">Comptes Spotify</div>
          {ordered.map((p) => {
            const shown = bubbleName(p);
            const active = p.id === state.activeId;
            return (
              <button
                key={p.id}
                type="button"
                role="menuitem"
                className={`rail-avatar-menu-item${active ? ' is-active' : ''}`}
                aria-current={active || undefined}
                onClick={() => choose(p)}
              >
                <ProfileBubble profile={p} hot={active} size={34} />
                <span>
                  {shown}
                  {p.displayName?.trim() && p.displayName.trim() !== p.name ? <span className="rail-avatar-menu-sub">{p.name}</span> : null}
                </span>
              </button>
            );
          })}
        </div>,
        document.body,
      ) : null}
    </div>
  );
}
