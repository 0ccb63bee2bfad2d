// The joined style sheet: every animation it plays is defined, the named animations and the
// angle property are there, each effect switch has rules, and reduced motion is honoured.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { topLevelParts } from '../software-paint/useGateBackdrop';

const here = dirname(fileURLToPath(import.meta.url));

/** index.css with its @import lines replaced by the files, as the build joins them. */
function joinSheet(file: string, seen: string[]): string {
  seen.push(file);
  const text = readFileSync(file, 'utf8');
  return text.replace(/@import\s+['"](\.\.?\/[^'"]+)['"]\s*;/g, (_, name: string) => joinSheet(join(dirname(file), name), seen));
}

interface Rule {
  /** Enclosing at-rule preludes, outermost first ("@media (max-width: 900px)"). */
  context: string[];
  selector: string;
  body: string;
}

/** A small brace walker: enough for our own plain CSS (no strings holding braces). */
function parseRules(css: string): Rule[] {
  const src = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: Rule[] = [];
  const walk = (from: number, context: string[]): number => {
    let i = from;
    let start = from;
    while (i < src.length) {
      const ch = src[i];
      if (ch === '}') return i + 1;
      if (ch === ';') {
        start = i + 1; // a statement at-rule such as @import
      } else if (ch === '{') {
        const prelude = src.slice(start, i).trim();
        if (prelude.startsWith('@') && !prelude.startsWith('@property') && !prelude.startsWith('@font-face')) {
          const isKeyframes = prelude.startsWith('@keyframes');
          const end = walk(i + 1, [...context, prelude]);
          if (isKeyframes) rules.push({ context, selector: prelude, body: src.slice(i + 1, end - 1) });
          i = end;
        } else {
          const close = src.indexOf('}', i);
          rules.push({ context, selector: prelude, body: src.slice(i + 1, close) });
          i = close + 1;
        }
        start = i;
        continue;
      }
      i += 1;
    }
    return i;
  };
  walk(0, []);
  return rules;
}

const animationKeywords = new Set([
  'none', 'infinite', 'linear', 'ease', 'ease-in', 'ease-out', 'ease-in-out', 'step-start', 'step-end',
  'both', 'forwards', 'backwards', 'normal', 'reverse', 'alternate', 'alternate-reverse', 'running', 'paused',
  'initial', 'inherit', 'unset',
]);

/** The animation names a declaration value plays (functions and keywords left out). */
function animationNames(value: string): string[] {
  const names: string[] = [];
  for (const layer of topLevelParts(value.replace(/!important/g, ''))) {
    let flat = layer;
    while (/[a-z-]+\([^()]*\)/i.test(flat)) flat = flat.replace(/[a-z-]+\([^()]*\)/gi, ' ');
    for (const token of flat.split(/\s+/)) {
      if (/^-?[a-z_][a-z0-9_-]*$/i.test(token) && !animationKeywords.has(token)) names.push(token);
    }
  }
  return names;
}

function declarations(rule: Rule, property: string): string[] {
  const out: string[] = [];
  for (const decl of rule.body.split(';')) {
    const colon = decl.indexOf(':');
    if (colon < 0) continue;
    if (decl.slice(0, colon).trim() === property) out.push(decl.slice(colon + 1).trim());
  }
  return out;
}

const files: string[] = [];
const sheet = joinSheet(join(here, 'index.css'), files);
const rules = parseRules(sheet);
const keyframes = new Set(
  rules.filter((r) => r.selector.startsWith('@keyframes')).map((r) => r.selector.replace('@keyframes', '').trim()),
);

const families: Record<string, string[]> = {
  entrances: ['rise', 'stage-in', 'fade-in', 'card-in', 'card-swap', 'drawer-in', 'toast-in', 'analysis-log-in',
    'exclude-foot-in', 'app-tip-in', 'app-tip-in-bottom', 'rail-avatar-menu-in'],
  ambient: ['orb-drift', 'scan-shift', 'aurora-drift', 'ring-breathe', 'frame-breathe-soft', 'frame-breathe-mid',
    'frame-breathe-loud', 'rail-scan', 'rail-edge', 'rail-active', 'pulse', 'eq', 'text-sheen', 'ticker-move'],
  rotating: ['spin-rotate', 'btn-orbit', 'profile-aura-spin', 'analysis-scan'],
  sweeps: ['shine', 'folder-sheen', 'laser-sweep', 'shimmer-run', 'cyber-bar-sheen', 'cyber-bar-stripes'],
  feedback: ['press-pop', 'kpi-squash', 'push-bar-pop', 'select-pop', 'assign-flash', 'shake', 'rail-nudge',
    'tile-pick', 'folder-active'],
  particles: ['ripple-out', 'toast-yeet', 'toast-timer'],
  glitch: ['glitch-slice', 'caret-blink', 'analysis-caret'],
  progress: ['cyber-bar-in', 'rail-job-spin', 'rail-job-indeterminate', 'analysis-indeterminate'],
  radar: ['analysis-ripple', 'analysis-blip'],
  gate: ['gate-orb', 'gate-bar', 'rail-wake', 'veil-lift'],
  runway: ['term-pixel-bob', 'term-pixel-trail', 'term-pixel-float', 'term-pixel-drift', 'term-pixel-scroll',
    'term-pixel-dust', 'term-pixel-sparkle'],
  hints: ['app-tip-pulse', 'push-eq-hint-pulse', 'floor-run'],
};

describe('joined style sheet', () => {
  it('joins every area file of the folder', () => {
    const paint = join(here, '../software-paint');
    const onDisk = [
      ...readdirSync(here).filter((f) => f.endsWith('.css')).map((f) => join(here, f)),
      ...readdirSync(paint).filter((f) => f.endsWith('.css')).map((f) => join(paint, f)),
    ];
    expect([...files].sort()).toEqual(onDisk.sort());
    expect(files[1]).toBe(join(here, 'tokens.css'));
  });

  it('defines every animation it plays', () => {
    const played = new Set<string>();
    for (const rule of rules) {
      if (rule.selector.startsWith('@keyframes')) continue;
      for (const prop of ['animation', 'animation-name']) {
        for (const value of declarations(rule, prop)) animationNames(value).forEach((n) => played.add(n));
      }
    }
    expect(played.size).toBeGreaterThan(40);
    expect([...played].filter((n) => !keyframes.has(n))).toEqual([]);
  });

  it('holds exactly the 71 named animations of the families', () => {
    const named = Object.values(families).flat();
    expect(named).toHaveLength(71);
    expect([...keyframes].sort()).toEqual([...named].sort());
  });

  it('registers --spin as a non-inherited angle starting at 0deg', () => {
    const prop = /@property\s+--spin\s*\{([^}]*)\}/.exec(sheet)?.[1] ?? '';
    expect(prop).toMatch(/syntax:\s*['"]<angle>['"]/);
    expect(prop).toMatch(/inherits:\s*false/);
    expect(prop).toMatch(/initial-value:\s*0deg/);
    // The buttons' light, the spin borders' and the avatars' rings are still gradients the
    // compositor turns: a full turn of their transform.
    for (const name of ['btn-orbit', 'spin-rotate', 'profile-aura-spin']) {
      expect(rules.find((r) => r.selector === `@keyframes ${name}`)?.body).toMatch(/rotate\(360deg\)/);
    }
  });

  // Each switch: a selector fragment its rules must carry, and what they must act on.
  it.each([
    ['cursor on hides the system cursor except in text fields', ":not([data-fx-cursor='off'])", ['cursor: none', 'textarea']],
    ['background on shows the layer and the grid', "[data-fx-bg='on']", ['.fx-bg', '.app-frame::after']],
    ['frames off hides spin borders and the folder light', "[data-fx-frames='off']", ['.spin-border', '.folder-light']],
    ['shine off hides button and toggle rims', "[data-fx-shine='off']", ['.btn-primary', '.mode-toggle']],
    ['rail off hides the rail lights and dims its equaliser', "[data-fx-rail='off']", ['.rail-scan', '.rail-spin', '.rail-eq', 'opacity: 0.35']],
    ['particles off hides ripples and flash', "[data-fx-particles='off']", ['.fx-ripples', '.fx-flash']],
    ['perf on drops blurs and stops loops', "[data-fx-perf='on']", ['backdrop-filter: none', 'animation: none', '.aurora', '.user-gate']],
  ])('%s', (_, fragment, needles) => {
    const own = rules.filter((r) => r.selector.replace(/\s+/g, ' ').includes(fragment));
    expect(own.length).toBeGreaterThan(0);
    const text = own.map((r) => `${r.selector} { ${r.body} }`).join('\n').replace(/\s+/g, ' ');
    for (const needle of needles) expect(text).toContain(needle);
  });

  it('gives each kind of element its system cursor when the drawn one is off', () => {
    const cursorOf = (needle: string) =>
      rules
        .filter((r) => r.context.length === 0 && r.selector.startsWith('.app-frame') && r.selector.includes(needle))
        .flatMap((r) => declarations(r, 'cursor'));
    expect(cursorOf('.folder-row')).toContain('pointer');
    expect(cursorOf('.kpi')).toContain('pointer');
    expect(cursorOf('textarea')).toContain('text');
    expect(cursorOf('.push-fill')).toEqual(expect.arrayContaining(['grab', 'grabbing']));
    expect(cursorOf(':disabled')).toContain('not-allowed');
  });

  it('leaves the drawn-cursor hiding to the time motion is allowed', () => {
    const hide = rules.filter((r) => /cursor:\s*none/.test(r.body) && r.selector.includes('.app-frame'));
    expect(hide.length).toBeGreaterThan(0);
    expect(hide.every((r) => r.context.some((c) => c.includes('prefers-reduced-motion: no-preference')))).toBe(true);
  });

  it('honours reduced motion: short animations, no cursor, particles or flash', () => {
    const reduced = rules.filter((r) => r.context.some((c) => c.includes('prefers-reduced-motion: reduce')));
    const text = reduced.map((r) => `${r.selector} { ${r.body} }`).join('\n').replace(/\s+/g, ' ');
    expect(text).toContain('animation-duration: 0.01ms !important');
    expect(text).toContain('transition-duration: 0.01ms !important');
    expect(text).toContain('animation-iteration-count: 1 !important');
    for (const layer of ['.fx-cursor-ring', '.fx-cursor-dot', '.fx-cursor-glow', '.fx-ripples', '.fx-flash']) {
      expect(text).toContain(layer);
    }
    // A flung toast still flies, only faster.
    expect(text).toMatch(/\.toast\.is-flying \{ animation-duration: 0\.2s !important/);
  });

  it('declares every variable it reads without a fallback', () => {
    const plain = sheet.replace(/\/\*[\s\S]*?\*\//g, '');
    const declared = new Set([...plain.matchAll(/(--[a-z0-9-]+)\s*:/g)].map((m) => m[1]));
    const bare = [...plain.matchAll(/var\((--[a-z0-9-]+)\)/g)].map((m) => m[1]);
    expect([...new Set(bare)].filter((name) => !declared.has(name))).toEqual([]);
  });

  it('has the three orbs of the gate take their steps together', () => {
    // Steps taken apart would have the compositor redraw some orb on many more frames.
    const orb = rules.find((r) => r.selector === '.gate-orb' && r.context.length === 0);
    const [, seconds, steps] = /gate-orb\s+([\d.]+)s\s+steps\((\d+)\)/.exec(declarations(orb!, 'animation')[0] ?? '') ?? [];
    const stops = [...(rules.find((r) => r.selector === '@keyframes gate-orb')?.body.matchAll(/([\d.]+)%/g) ?? [])].map((m) => Number(m[1]));
    const bounds = [...new Set(stops)].sort((a, b) => a - b);
    const periods = bounds.slice(1).map((to, i) => ((to - bounds[i]) / 100) * (Number(seconds) / Number(steps)));
    expect(periods.length).toBeGreaterThan(1);
    for (const period of periods) expect(period).toBeCloseTo(periods[0], 3);
    const delays = [1, 2, 3].map((n) => {
      const rule = rules.find((r) => r.selector === `.gate-orb:nth-of-type(${n})`);
      return Math.abs(parseFloat(declarations(rule!, 'animation-delay')[0] ?? '0'));
    });
    for (const delay of delays) expect(Math.abs(delay / periods[0] - Math.round(delay / periods[0]))).toBeLessThan(1e-3);
  });

  it('stops everything in a screen kept mounted but hidden', () => {
    const hidden = rules.filter((r) => r.selector.includes('.stage-screen:is([hidden], .is-hidden) *'));
    expect(hidden.some((r) => /animation:\s*none !important/.test(r.body) && /transition:\s*none !important/.test(r.body))).toBe(true);
  });
});
