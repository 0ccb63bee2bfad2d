// Imports flow app → features → widgets/stores → api → core; lib is usable anywhere and itself
// imports neither React nor anything above it. Features are reached only through their index.ts.

import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { expect, it } from 'vitest';

const src = resolve(__dirname, '..');

/** What each layer may import besides itself and lib. */
const allowed: Record<string, string[]> = {
  app: ['features', 'widgets', 'stores', 'api', 'core', 'styles', 'software-paint'],
  features: ['widgets', 'stores', 'api', 'core', 'software-paint'],
  widgets: ['stores', 'api', 'core', 'software-paint'],
  stores: ['api', 'core'],
  api: ['core'],
  core: [],
  lib: [],
  styles: [],
  // The page as the window draws it without a GPU: one switch and its rules, beneath everything.
  'software-paint': ['core'],
  test: ['app', 'features', 'widgets', 'stores', 'api', 'core'],
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

/** The layer of a file under src/; the entry and root files belong to the frame, a folder to itself. */
function layerOf(path: string): string {
  const [top, ...rest] = relative(src, path).split('/');
  if (rest.length > 0) return top;
  return existsSync(path) && statSync(path).isDirectory() ? top : 'app';
}

const specifiers = (text: string) =>
  [...text.matchAll(/(?:^|\s)(?:import|export)\s[^'"]*?from\s+['"]([^'"]+)['"]|import\s*\(?\s*['"]([^'"]+)['"]/gm)].map(
    (m) => m[1] ?? m[2],
  );

it('every import runs downward', () => {
  const faults: string[] = [];
  for (const file of sourceFiles(src)) {
    const from = layerOf(file);
    const isTest = /\.test\.tsx?$/.test(file);
    for (const specifier of specifiers(readFileSync(file, 'utf8'))) {
      if (!specifier.startsWith('.')) {
        if (from === 'lib' && /^react(-dom)?(\/|$)/.test(specifier)) faults.push(`${relative(src, file)} imports ${specifier}`);
        continue;
      }
      const target = resolve(dirname(file), specifier);
      const to = layerOf(target);
      const where = `${relative(src, file)} → ${relative(src, target)}`;
      if (to === 'test' && !isTest && from !== 'test') faults.push(`${where}: test helpers only in tests`);
      if (to === from || to === 'lib' || to === 'test') {
        // A feature reaches another feature only through its public face.
        const [, fromFeature] = relative(src, file).split('/');
        const [, toFeature, inner] = relative(src, target).split('/');
        if (from === 'features' && fromFeature !== toFeature && inner !== undefined && !/^index(\.tsx?)?$/.test(inner))
          faults.push(`${where}: through features/${toFeature}/index.ts`);
        continue;
      }
      if (!isTest && !(allowed[from] ?? []).includes(to)) faults.push(`${where}: ${from} may not import ${to}`);
      if (from === 'app' && to === 'features') {
        const [, , inner] = relative(src, target).split('/');
        if (inner !== undefined && !/^index(\.tsx?)?$/.test(inner)) faults.push(`${where}: through the feature's index.ts`);
      }
    }
  }
  expect(faults).toEqual([]);
});

it('only the known folders sit under src/', () => {
  const known = new Set(Object.keys(allowed));
  const folders = readdirSync(src).filter((name) => statSync(join(src, name)).isDirectory());
  expect(folders.filter((name) => !known.has(name))).toEqual([]);
});

it('only api/ names commands', () => {
  const outside = sourceFiles(src).filter(
    (file) => layerOf(file) !== 'api' && !/\.test\.tsx?$/.test(file) && layerOf(file) !== 'test' &&
      /\b(invoke|callDb)\s*(<[^>]*>)?\s*\(\s*['"]/.test(readFileSync(file, 'utf8')),
  );
  expect(outside.map((f) => relative(src, f))).toEqual([]);
});
