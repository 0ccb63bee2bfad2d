import { useEffect, useRef, useState } from 'react';
import { counterAt, counterMs } from '../lib/motion/counter';
import { prefersReducedMotion, runFrames } from './motionSwitches';

type Props = { value: number; suffix?: string; className?: string };

/** A figure that counts from what it showed to its new value. */
export function AnimatedCounter({ value, suffix = '', className }: Props) {
  const [shown, setShown] = useState(0);
  const current = useRef(0);

  useEffect(() => {
    const from = current.current;
    if (prefersReducedMotion() || from === value) {
      current.current = value;
      setShown(value);
      return;
    }
    const start = performance.now();
    return runFrames((_, now) => {
      const elapsed = now - start;
      const next = counterAt(from, value, elapsed);
      current.current = next;
      setShown(next);
      return elapsed < counterMs;
    });
  }, [value]);

  return (
    <span className={className ?? 'kpi-counter'}>
      {shown}
      {suffix}
    </span>
  );
}
