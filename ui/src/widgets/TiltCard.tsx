import type { ButtonHTMLAttributes, PointerEvent } from 'react';
import { prefersReducedMotion } from './motionSwitches';

type Props = ButtonHTMLAttributes<HTMLButtonElement>;

// The pointer's place is written both as a share of the card (--mx/--my) and in pixels
// (--px/--py), which the light spot moves to by a transform: a move paints nothing.
const setTilt = (el: HTMLElement, rx: number, ry: number, x: number, y: number) => {
  el.style.setProperty('--rx', `${rx}deg`);
  el.style.setProperty('--ry', `${ry}deg`);
  el.style.setProperty('--mx', `${100 * x}%`);
  el.style.setProperty('--my', `${100 * y}%`);
  el.style.setProperty('--px', `${x * el.offsetWidth}px`);
  el.style.setProperty('--py', `${y * el.offsetHeight}px`);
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
    setTilt(el, (0.5 - y) * 9, (x - 0.5) * 12, x, y);
  };
  const leave = (event: PointerEvent<HTMLButtonElement>) => {
    onPointerLeave?.(event);
    setTilt(event.currentTarget, 0, 0, 0.5, 0.4);
  };
  return (
    <button {...rest} type={type} className={className} onPointerMove={move} onPointerLeave={leave}>
      {children}
    </button>
  );
}
