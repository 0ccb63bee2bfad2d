import { useRef, type PointerEvent } from 'react';
import { barBounds, barHeldValue, drawnPercent, gaugeValue, toneRules } from '../lib/motion/spring';
import { classes, phaseClass, useSpringGauge } from './useSpringGauge';

type Props = { value: number; className?: string; indeterminate?: boolean; active?: boolean };

/** A plain fill bar that can be grabbed; an indeterminate one only shows the style sheet's endless motion. */
export function PushFillBar({ value, className, indeterminate = false, active = true }: Props) {
  const trueValue = gaugeValue(value);
  const bar = useRef<HTMLDivElement>(null);
  const fill = useRef<HTMLDivElement>(null);
  const live = active && !indeterminate;

  const draw = (shown: number) => {
    if (!fill.current) return;
    fill.current.style.width = indeterminate ? '' : `${drawnPercent(shown)}%`;
  };
  const heldFrom = (event: PointerEvent<Element>) => {
    const box = bar.current?.getBoundingClientRect();
    return barHeldValue(event.clientX, box?.left ?? 0, box?.width ?? 0, trueValue);
  };
  const { phase, handlers } = useSpringGauge({
    value: trueValue,
    live,
    gauge: 'bar',
    bounds: barBounds,
    tone: toneRules.fill,
    draw,
    heldFrom,
  });

  return (
    <div
      className={classes('push-fill', className, indeterminate && 'is-indeterminate', live && 'is-live', phaseClass(phase))}
      ref={bar}
      {...handlers}
    >
      <div className="push-fill-inner" ref={fill} />
    </div>
  );
}
