import { useEffect, useState, type CSSProperties } from 'react';
import {
  heroLeft,
  heroSprites,
  propFrame,
  propPeriod,
  propSprites,
  runwayMode,
  runwayPercent,
  runwayProps,
  runwayTiming,
  type Sprite,
} from '../lib/motion/runway';
import { runTicker, useReducedMotion } from './motionSwitches';
import { classes } from './useSpringGauge';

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

/** The pixel-art strip beside a progress: a hero runs to the percent among floating props. */
export function PixelRunway({ percent }: { percent?: number | null }) {
  const v = runwayPercent(percent);
  const mode = runwayMode(v);
  const reduced = useReducedMotion();
  const [heroFrame, setHeroFrame] = useState(0);
  const [tick, setTick] = useState(0);

  useEffect(() => {
    setHeroFrame(0);
    if (reduced) return;
    const { heroMs, tickMs } = runwayTiming[mode];
    const stopHero = runTicker(heroMs, () => setHeroFrame((f) => f + 1));
    const stopTick = runTicker(tickMs, () => setTick((t) => t + 1));
    return () => {
      stopHero();
      stopTick();
    };
  }, [mode, reduced]);

  const frames = heroSprites[mode];
  return (
    <div
      className={classes('term-pixel-runway', `is-${mode}`)}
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
          className={`term-pixel-prop is-${prop.kind}`}
          style={
            {
              left: `${prop.left}%`,
              top: `${prop.top}%`,
              '--prop-scale': prop.scale,
              animationDuration: `${propPeriod(prop.speed)}s`,
              animationDelay: `${prop.delay}s`,
            } as CSSProperties
          }
        />
      ))}
      <PixelSprite
        frame={frames[heroFrame % frames.length]!}
        className="term-pixel-hero"
        style={{ left: `${heroLeft(v)}%` }}
      />
    </div>
  );
}
