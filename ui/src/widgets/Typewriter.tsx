import { useEffect, useState } from 'react';
import { typedAt, typeStepMs } from '../lib/motion/typing';
import { prefersReducedMotion, runTicker } from './motionSwitches';

type Props = { text: string; className?: string };

/**
 * A paragraph typed out one character at a time, followed by the blinking caret. What is typed
 * follows the clock, not the ticks: a busy page types as fast, it only shows fewer steps. The
 * part not yet typed holds its room, unseen, so each letter leaves the lines where they will end.
 */
export function Typewriter({ text, className }: Props) {
  const [typed, setTyped] = useState(() => (prefersReducedMotion() ? text : ''));

  useEffect(() => {
    if (prefersReducedMotion()) {
      setTyped(text);
      return;
    }
    setTyped('');
    const start = performance.now();
    const stop = runTicker(typeStepMs, () => {
      const now = typedAt(text, performance.now() - start);
      setTyped(now);
      if (now.length >= text.length) stop();
    });
    return stop;
  }, [text]);

  return (
    <p className={className}>
      <span className="sr-only">{text}</span>
      <span aria-hidden="true">{typed}</span>
      <span className="type-caret" aria-hidden="true" />
      <span className="type-rest" aria-hidden="true">
        {text.slice(typed.length)}
      </span>
    </p>
  );
}
