import { useState, type CSSProperties } from 'react';
import { profileBubbleColor } from '../lib/motion/aura';
import { pictureInitial } from '../lib/profiles';

type Props = { name: string; pictureUrl?: string | null; size?: number; className?: string };

/**
 * A Spotify account's picture, round. Without a picture, or when it cannot load (Spotify's image
 * addresses expire, the policy may refuse a host), the account's sphere in its bubble colour with
 * the first letter of its name: never the browser's broken-image glyph.
 */
export function SpotifyAvatar({ name, pictureUrl, size = 32, className }: Props) {
  const picture = pictureUrl?.trim() || null;
  const [failed, setFailed] = useState<string | null>(null);
  const style = { '--avatar-size': `${size}px`, '--avatar-color': profileBubbleColor(name.trim()) } as CSSProperties;
  const classes = className ? `spotify-avatar ${className}` : 'spotify-avatar';
  if (picture && failed !== picture)
    return <img className={classes} style={style} src={picture} alt="" width={size} height={size} onError={() => setFailed(picture)} />;
  return (
    <span className={`${classes} is-sphere`} style={style} aria-hidden="true">
      {pictureInitial(name)}
    </span>
  );
}
