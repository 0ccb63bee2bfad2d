import { AuraAvatar } from './AuraAvatar';
import { classes } from './useSpringGauge';

export type LiveAvatarSize = 'sm' | 'md' | 'lg' | 'xl';

const sides: Record<LiveAvatarSize, number> = { sm: 34, md: 52, lg: 96, xl: 140 };

type Props = {
  name: string;
  color: string;
  size?: LiveAvatarSize;
  interactive?: boolean;
  className?: string;
  variant?: 'plain' | 'add';
  title?: string;
  pictureUrl?: string | null;
};

/** An avatar at one of the preset sizes, or the dashed "+" of a new profile. */
export function LiveAvatar({ name, color, size = 'md', interactive = true, className, variant = 'plain', title, pictureUrl = null }: Props) {
  const side = sides[size];
  if (variant === 'add') {
    return (
      <span
        className={classes('live-avatar-add', `live-avatar-${size}`, className)}
        title={title ?? 'Nouveau profil'}
        aria-hidden="true"
      >
        +
      </span>
    );
  }
  return (
    <span className={classes(`live-avatar-${size}`, className)} title={title}>
      <AuraAvatar name={name} color={color} size={side} pictureUrl={pictureUrl} compact={size === 'sm' || size === 'md'} interactive={interactive} />
    </span>
  );
}
