import { useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { tipPlace, type TipSide } from '../lib/motion/layout';

type Props = { text: string; side?: TipSide };

/** A tooltip for the element it is placed in: it opens on hover or focus and closes on any scroll. */
export function Tooltip({ text, side = 'right' }: Props) {
  const anchor = useRef<HTMLSpanElement>(null);
  const id = useId();
  const [at, setAt] = useState<{ top: number; left: number } | null>(null);

  useEffect(() => {
    const trigger = anchor.current?.parentElement;
    if (!trigger) return;
    const open = () => setAt(tipPlace(trigger.getBoundingClientRect(), side, window.innerWidth));
    const close = () => setAt(null);
    // Any scroll, even of an inner panel (hence capturing), or a resize moves the trigger: close.
    const listeners: [EventTarget, string, () => void, boolean][] = [
      [trigger, 'pointerenter', open, false],
      [trigger, 'focus', open, false],
      [trigger, 'pointerleave', close, false],
      [trigger, 'blur', close, false],
      [window, 'scroll', close, true],
      [window, 'resize', close, false],
    ];
    for (const [target, type, handler, capture] of listeners) target.addEventListener(type, handler, capture);
    return () => {
      for (const [target, type, handler, capture] of listeners) target.removeEventListener(type, handler, capture);
    };
  }, [side]);

  useEffect(() => {
    const trigger = anchor.current?.parentElement;
    if (!trigger) return;
    if (at) trigger.setAttribute('aria-describedby', id);
    else if (trigger.getAttribute('aria-describedby') === id) trigger.removeAttribute('aria-describedby');
  }, [at, id]);

  const panel = at
    ? createPortal(
        <div
          id={id}
          role="tooltip"
          className="app-tip"
          data-side={side}
          style={{
            position: 'fixed',
            zIndex: 'var(--layer-tooltip)',
            pointerEvents: 'none',
            top: at.top,
            // The style sheet centres the panel on this point (per data-side).
            left: at.left,
          }}
        >
          <span className="app-tip-dot" aria-hidden="true" />
          <span>{text}</span>
        </div>,
        document.body,
      )
    : null;
  return (
    <>
      <span ref={anchor} hidden />
      {panel}
    </>
  );
}
