import { useRef, useState, type PointerEvent } from 'react';
import { barBounds, barHeldValue, barLevel, drawnPercent, gaugeGlow, gaugeValue, toneRules } from '../lib/motion/spring';
import { classes, phaseClass, useSpringGauge } from './useSpringGauge';

type Props = {
  value: number;
  label: string;
  goal?: string;
  ariaLabel: string;
  showGoalMark?: boolean;
  highAt?: number;
  midAt?: number;
};

// The figure beside the bar re-renders at most this often while the bar moves.
const figureMs = 32;

/** A horizontal progress bar with a goal that can be grabbed and springs back to its value. */
export function CyberBar({ value, label, goal, ariaLabel, showGoalMark = false, highAt = 70, midAt = 35 }: Props) {
  const trueValue = gaugeValue(value);
  const track = useRef<HTMLDivElement>(null);
  const fill = useRef<HTMLDivElement>(null);
  const knob = useRef<HTMLSpanElement>(null);
  const [figure, setFigure] = useState(0);
  const figureAt = useRef(0);

  const draw = (shown: number, velocity: number, held: boolean) => {
    const drawn = drawnPercent(shown);
    if (fill.current) {
      fill.current.style.width = `${drawn}%`;
      fill.current.style.setProperty('--glow', String(gaugeGlow(velocity, held, 0.45)));
    }
    if (knob.current) knob.current.style.left = `${drawn}%`;
    const now = performance.now();
    const settledFigure = Math.round(drawn);
    if (velocity === 0 || now - figureAt.current >= figureMs) {
      figureAt.current = now;
      setFigure(settledFigure);
    }
  };

  const heldFrom = (event: PointerEvent<Element>) => {
    const box = track.current?.getBoundingClientRect();
    return barHeldValue(event.clientX, box?.left ?? 0, box?.width ?? 0, trueValue);
  };

  const { phase, handlers } = useSpringGauge({
    value: trueValue,
    live: true,
    gauge: 'bar',
    bounds: barBounds,
    tone: toneRules.bar,
    draw,
    heldFrom,
  });
  const { onClick, ...press } = handlers;
  const level = barLevel(figure, highAt, midAt);

  return (
    <div
      className={classes('cyber-bar', `is-${level}`, phaseClass(phase))}
      role="progressbar"
      aria-valuenow={trueValue}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-label={ariaLabel}
      data-level={level}
      onClick={onClick}
    >
      <div className="cyber-bar-head">
        <span className="cyber-bar-label">{label}</span>
        {goal ? <span className="cyber-bar-goal">{goal}</span> : null}
      </div>
      <div className="cyber-bar-row">
        <div className="cyber-bar-track" ref={track} {...press}>
          <div className="cyber-bar-fill" ref={fill} />
          {showGoalMark ? <span className="cyber-bar-goal-mark" aria-hidden="true" /> : null}
          <span className="cyber-bar-knob" ref={knob} aria-hidden="true" />
        </div>
        <span className="cyber-bar-value">{figure}%</span>
      </div>
    </div>
  );
}
