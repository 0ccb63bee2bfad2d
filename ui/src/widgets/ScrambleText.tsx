import { createElement, useEffect, useRef, useState, type ElementType } from 'react';
import { scrambleDone, scrambleFrame, scrambleTickMs } from '../lib/motion/typing';
import { usePrefs } from '../stores/prefs';
import { prefersReducedMotion, runTicker } from './motionSwitches';

type Props = { text: string; className?: string; as?: ElementType };

/** A title whose letters scramble and settle back, one by one, on hover. */
export function ScrambleText({ text, className, as = 'span' }: Props) {
  const { prefs } = usePrefs();
  const [shown, setShown] = useState(text);
  const stop = useRef<(() => void) | null>(null);

  const halt = () => {
    stop.current?.();
    stop.current = null;
  };
  useEffect(() => {
    halt();
    setShown(text);
    return halt;
  }, [text, prefs.scramble]);

  const onPointerEnter = () => {
    if (!prefs.scramble || prefersReducedMotion()) return;
    halt();
    let revealed = 0;
    stop.current = runTicker(scrambleTickMs, () => {
      setShown(scrambleFrame(text, revealed));
      revealed += 1;
      if (scrambleDone(text, revealed)) {
        halt();
        setShown(text);
      }
    });
  };

  return createElement(as, { className, onPointerEnter }, shown);
}
