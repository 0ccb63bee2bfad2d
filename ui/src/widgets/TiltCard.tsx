import type { ButtonHTMLAttributes, PointerEvent } from 'react';
import { prefersReducedMotion } from './motionSwitches';
import { classes } from './useSpringGauge';

type Props = ButtonHTMLAttributes<HTMLButtonElement>;

const setTilt = (el: HTMLElement, rx: number, ry: number, mx: number, my: number) => {
  el.style.setProperty('--rx', `${rx}deg`);
  el.style.setProperty('--ry', `${ry}deg`);
  el.style.setProperty('--mx', `${mx}%`);
  el.style.setProperty('--my', `${my}%`);
};

/** A card button that tilts toward the pointer and carries a light spot under it. */
export function TiltCard({ className, children, onPointerMove, onPointerLeave, type = 'button', ...rest }: Props) {
  const move = (event: PointerEvent<HTMLButtonElement>) => {
    onPointerMove?.(event);
    const el = event.currentTarget;
    const rect = el.getBoundingClientRect();
    if (prefersReducedMotion() || rect.width <= 0 || rect.height <= 0) return;
    const x = (event.clientX - rect.left) / rect.width;
    const y = (event.clientY - rect.top) / rect.height;
    setTilt(el, (0.5 - y) * 9, (x - 0.5) * 12, 100 * x, 100 * y);
  };
  const leave = (event: PointerEvent<HTMLButtonElement>) => {
    onPointerLeave?.(event);
    setTilt(event.currentTarget, 0, 0, 50, 40);
  };
  return (
    <button {...rest} type={type} className={classes('tilt-card', className)} onPointerMove={move} onPointerLeave={leave}>
      {children}
    </button>
  );
}
