import { useEffect, useRef, useState, type CSSProperties } from 'react';
import {
  heroLeft,
  heroSprites,
  propFrame,
  propSprites,
  runwayMode,
  runwayPercent,
  runwayProps,
  runwayTiming,
  type PropKind,
  type Sprite,
} from '../lib/motion/runway';
import { runTicker, useReducedMotion } from './motionSwitches';
import { classes } from './useSpringGauge';

/** Props are mint unless their kind takes another tone. */
const propTone: Partial<Record<PropKind, string>> = {
  diamond: 'is-gold',
  spark: 'is-gold',
  note: 'is-mint-blue',
  heart: 'is-mint-blue',
  cube: 'is-grey-mint',
};

/** A sprite frame drawn as lit cells on a grid as wide as the sprite. */
function PixelSprite({ frame, className, style }: { frame: Sprite; className: string; style?: CSSProperties }) {
  const width = Array.from(frame[0] ?? '').length;
  return (
    <svg className={className} style={style} viewBox={`0 0 ${width} ${frame.length}`} shapeRendering="crispEdges" fill="currentColor">
      {frame.flatMap((row, y) =>
        Array.from(row).map((cell, x) => (cell === '█' ? <rect key={`${x}-${y}`} x={x} y={y} width="1" height="1" /> : null)),
      )}
    </svg>
  );
}

/** The pixel-art strip beside a progress: a hero runs to the percent among floating props;
 *  `still` holds every sprite on its frame and the hero where it is. */
export function PixelRunway({ percent, still = false }: { percent?: number | null; still?: boolean }) {
  // Held, the hero stays where it stood too: a step of the percent would draw the strip again.
  const shownPercent = useRef(percent);
  if (!still) shownPercent.current = percent;
  const v = runwayPercent(shownPercent.current);
  const mode = runwayMode(v);
  const reduced = useReducedMotion();
  const [heroFrame, setHeroFrame] = useState(0);
  const [tick, setTick] = useState(0);

  useEffect(() => {
    if (still) return;
    setHeroFrame(0);
    if (reduced) return;
    const { heroMs, tickMs } = runwayTiming[mode];
    const stopHero = runTicker(heroMs, () => setHeroFrame((f) => f + 1));
    const stopTick = runTicker(tickMs, () => setTick((t) => t + 1));
    return () => {
      stopHero();
      stopTick();
    };
  }, [mode, reduced, still]);

  const frames = heroSprites[mode];
  return (
    <div
      className={classes('term-pixel', `is-${mode}`)}
      aria-hidden="true"
      title={`${Math.round(v)}%`}
      data-mode={mode}
    >
      <span className="term-pixel-ground" />
      {[0, 1, 2, 3].map((i) => (
        <span key={i} className="term-pixel-dust" style={{ left: `${12 + i * 24}%`, animationDelay: `${i * 0.6}s` }} />
      ))}
      {runwayProps.map((prop, j) => (
        <PixelSprite
          key={j}
          frame={propSprites[prop.kind][propFrame(tick, prop.delay, j)]!}
          className={classes('term-pixel-sprite term-pixel-prop', propTone[prop.kind])}
          style={{ top: `${prop.top}%`, '--x': prop.left, '--d': prop.delay, '--s': prop.scale, '--v': prop.speed } as CSSProperties}
        />
      ))}
      <PixelSprite
        frame={frames[heroFrame % frames.length]!}
        className="term-pixel-sprite term-pixel-hero"
        style={{ left: `${heroLeft(v)}%` }}
      />
    </div>
  );
}
