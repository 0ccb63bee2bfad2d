// The pixel runway: a tiny hero running along a strip as a percent grows, with floating props.

export type RunwayMode = 'idle' | 'run' | 'win';

/** A sprite frame: rows from the top, "█" lit and "." dark. */
export type Sprite = readonly string[];

const rows = (text: string): Sprite => text.split(' / ');

export const heroSprites: Record<RunwayMode, readonly Sprite[]> = {
  run: [
    rows('........ / ..██.... / .████... / ..██.█.. / .████... / .█..█... / .█..█... / ........'),
    rows('........ / ...██... / ..████.. / ...██.█. / ..████.. / ...██... / ..█..█.. / ........'),
    rows('........ / ..██.... / .████... / █.██.... / .████... / ..█.█... / .█...█.. / ........'),
    rows('........ / ...██... / ..████.. / .█.██... / ..████.. / ...█.█.. / ..█...█. / ........'),
  ],
  idle: [
    rows('........ / ...██... / ..████.. / ...██... / ..████.. / ..█..█.. / ..█..█.. / ........'),
    rows('........ / ...██... / ..████.. / ...██... / ..████.. / ..█..█.. / .█....█. / ........'),
  ],
  win: [
    rows('........ / .█..██.█ / ..████.. / ...██... / ..████.. / ..█..█.. / ..█..█.. / ........'),
    rows('........ / █...██.. / ..████.█ / ...██... / ..████.. / .█....█. / ..█..█.. / ........'),
  ],
};

export type PropKind = 'star' | 'diamond' | 'note' | 'cube' | 'spark' | 'wave' | 'heart';

export const propSprites: Record<PropKind, readonly [Sprite, Sprite]> = {
  star: [rows('..█.. / .███. / █████ / .███. / ..█..'), rows('.█.█. / ..█.. / █████ / ..█.. / .█.█.')],
  diamond: [rows('..█.. / .█.█. / █...█ / .█.█. / ..█..'), rows('..█.. / .███. / █████ / .███. / ..█..')],
  note: [rows('...█. / ...█. / ...█. / .███. / .██..'), rows('...█. / ...█. / ..██. / .███. / .██..')],
  cube: [rows('.███. / █...█ / █.█.█ / █...█ / .███.'), rows('.███. / █████ / █.█.█ / █████ / .███.')],
  spark: [rows('..█.. / ..█.. / █████ / ..█.. / ..█..'), rows('█...█ / .█.█. / ..█.. / .█.█. / █...█')],
  wave: [rows('..... / █...█ / .█.█. / ..█.. / .....'), rows('..... / .█.█. / █...█ / .█.█. / .....')],
  heart: [rows('.█.█. / █████ / █████ / .███. / ..█..'), rows('.█.█. / █████ / .███. / ..█.. / .....')],
};

/** A prop of the strip: where it stands (% of the strip), when it starts floating, how big and how fast. */
export type RunwayProp = { kind: PropKind; left: number; top: number; delay: number; scale: number; speed: number };

const prop = (kind: PropKind, left: number, top: number, delay: number, scale: number, speed: number): RunwayProp => ({
  kind,
  left,
  top,
  delay,
  scale,
  speed,
});

export const runwayProps: readonly RunwayProp[] = [
  prop('star', 4, 8, 0, 1, 1),
  prop('diamond', 12, 42, 0.2, 0.9, 1.1),
  prop('wave', 18, 18, 0.45, 1.05, 0.85),
  prop('note', 26, 55, 0.1, 1, 1.2),
  prop('cube', 34, 12, 0.55, 0.85, 0.95),
  prop('spark', 42, 48, 0.3, 1.1, 1.15),
  prop('heart', 50, 22, 0.7, 0.9, 1),
  prop('star', 58, 60, 0.15, 0.8, 1.25),
  prop('diamond', 66, 10, 0.4, 1, 0.9),
  prop('note', 74, 38, 0.6, 1.05, 1.05),
  prop('wave', 82, 58, 0.25, 0.95, 1.1),
  prop('spark', 90, 16, 0.5, 1, 0.88),
  prop('cube', 96, 45, 0.35, 0.85, 1.18),
];

/** The percent as the runway reads it: limited to 0..100, none counting as 0. */
export const runwayPercent = (percent: number | null | undefined) =>
  Number.isFinite(percent) ? Math.min(100, Math.max(0, percent as number)) : 0;

export function runwayMode(v: number): RunwayMode {
  if (v >= 100) return 'win';
  if (v <= 0) return 'idle';
  return 'run';
}

/** Milliseconds between hero frames and between prop ticks, by mode. */
export const runwayTiming: Record<RunwayMode, { heroMs: number; tickMs: number }> = {
  win: { heroMs: 320, tickMs: 280 },
  idle: { heroMs: 480, tickMs: 520 },
  run: { heroMs: 140, tickMs: 220 },
};

/** Where the hero stands, in % of the strip. */
export function heroLeft(v: number): number {
  const at = runwayMode(v) === 'idle' ? 8 : v;
  return Math.min(92, Math.max(2, at));
}

/** The frame (0 or 1) that prop `j` shows at prop tick `tick`. */
export const propFrame = (tick: number, delay: number, j: number) => (tick + Math.floor(delay * 5) + j) % 2;

/** The floating period of a prop, in seconds. */
export const propPeriod = (speed: number) => 1.6 / speed;
