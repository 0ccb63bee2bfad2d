import { useEffect, useRef, type PointerEvent, type Ref } from 'react';
import { arcDash, ringLoss, ringRadius } from '../lib/motion/ring';
import { drawnPercent, gaugeGlow, gaugeValue, ringBounds, ringHeldValue, toneRules } from '../lib/motion/spring';
import { classes, phaseClass, useSpringGauge } from './useSpringGauge';

type Props = { percent: number; lossPercent?: number; className?: string; active?: boolean };

const dash = (percent: number) => arcDash(percent).join(' ');

type ArcProps = { className: string; ref: Ref<SVGCircleElement>; stroke: string; transform: string; hidden?: boolean };

/** One round-capped arc of the ring, drawn empty until the gauge paints it. */
const RingArc = ({ className, ref, stroke, transform, hidden = false }: ArcProps) => (
  <circle
    className={className}
    ref={ref}
    cx="36"
    cy="36"
    r={ringRadius}
    fill="none"
    stroke={stroke}
    strokeWidth="6"
    strokeLinecap="round"
    strokeDasharray={dash(0)}
    style={hidden ? { display: 'none' } : undefined}
    transform={transform}
  />
);

/**
 * A coverage ring: the share as a mint arc from the top clockwise, the loss as a danger arc from
 * the top counter-clockwise, over the part of the turn the share leaves (from the bottom it ran
 * under the share's arc, out of sight once the share passed half the turn).
 */
export function CoverageRing({ percent, lossPercent = 0, className, active = true }: Props) {
  const trueValue = gaugeValue(percent);
  const box = useRef<HTMLDivElement>(null);
  const arc = useRef<SVGCircleElement>(null);
  const lossArc = useRef<SVGCircleElement>(null);
  const loss = ringLoss(percent, lossPercent);
  // The share as last drawn: a new loss is drawn against it at once, the share may not move.
  const drawnShare = useRef(0);

  // The loss arc is drawn against the shown share so the two never overlap past a full turn.
  const drawLoss = (drawn: number, lossNow: number) => {
    const shownLoss = ringLoss(drawn, lossNow);
    if (!lossArc.current) return;
    lossArc.current.setAttribute('stroke-dasharray', dash(shownLoss));
    lossArc.current.style.display = shownLoss > 0 ? '' : 'none';
  };
  const draw = (shown: number, velocity: number, held: boolean) => {
    const drawn = drawnPercent(shown);
    drawnShare.current = drawn;
    arc.current?.setAttribute('stroke-dasharray', dash(drawn));
    box.current?.style.setProperty('--push-glow', String(gaugeGlow(velocity, held, 0.4)));
    drawLoss(drawn, loss);
  };
  // Only a change of the loss: the frames of the share's spring, if any, draw it from then on too.
  useEffect(() => drawLoss(drawnShare.current, loss), [loss]);
  const heldFrom = (event: PointerEvent<Element>) => {
    const rect = box.current?.getBoundingClientRect();
    if (!rect) return trueValue;
    return ringHeldValue(event.clientX - (rect.left + rect.width / 2), event.clientY - (rect.top + rect.height / 2));
  };
  const { phase, handlers } = useSpringGauge({
    value: trueValue,
    live: active,
    gauge: 'ring',
    bounds: ringBounds,
    tone: toneRules.ring,
    draw,
    heldFrom,
  });

  return (
    <div
      className={classes('coverage-ring', className, active && 'is-live', phaseClass(phase))}
      ref={box}
      aria-hidden="true"
      data-loss={loss.toFixed(2)}
      {...handlers}
    >
      <svg viewBox="0 0 72 72" width="68" height="68">
        <circle className="coverage-ring-bg" cx="36" cy="36" r={ringRadius} fill="none" stroke="rgba(255, 255, 255, 0.08)" strokeWidth="6" />
        <RingArc
          className="coverage-ring-loss"
          ref={lossArc}
          stroke="var(--danger, #ff8a7a)"
          hidden
          transform="translate(72 0) scale(-1 1) rotate(-90 36 36)"
        />
        <RingArc className="coverage-ring-arc" ref={arc} stroke="var(--accent, #7dffd4)" transform="rotate(-90 36 36)" />
      </svg>
    </div>
  );
}
