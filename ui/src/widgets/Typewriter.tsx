import { useEffect, useState } from 'react';
import { typedAt, typeStepMs } from '../lib/motion/typing';
import { prefersReducedMotion, runTicker } from './motionSwitches';
import { classes } from './useSpringGauge';

type Props = { text: string; className?: string };

/** A paragraph typed out one character at a time, followed by the blinking caret. */
export function Typewriter({ text, className }: Props) {
  const [typed, setTyped] = useState(() => (prefersReducedMotion() ? text : ''));

  useEffect(() => {
    if (prefersReducedMotion()) {
      setTyped(text);
      return;
    }
    setTyped('');
    let steps = 0;
    const stop = runTicker(typeStepMs, () => {
      steps += 1;
      setTyped(typedAt(text, steps * typeStepMs));
      if (steps >= text.length) stop();
    });
    return stop;
  }, [text]);

  return (
    <p className={classes('type-line', className)}>
      <span className="sr-only">{text}</span>
      <span aria-hidden="true">{typed}</span>
      <span className="type-caret" aria-hidden="true" />
    </p>
  );
}
