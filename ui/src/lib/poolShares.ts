// The figures the analysis summary shows side by side: one pool (the tracks the bar counts, after
// the cleaning), split into the classified, the loss and the tracks without genre, whose whole
// percentages add up to 100.

import type { ImportStats } from './exclusion';
import { plural } from './french';

export interface Share {
  count: number;
  percent: number;
}

export interface PoolShares {
  pool: number;
  classed: Share;
  loss: Share;
  withoutGenre: Share;
}

/**
 * Whole percentages of `counts` over their sum that add up to 100: each is rounded down, and the
 * points left go to the largest remainders (the first of equal ones). All 0 for an empty pool.
 */
export function wholeShares(counts: readonly number[]): number[] {
  const total = counts.reduce((sum, n) => sum + n, 0);
  if (total <= 0) return counts.map(() => 0);
  const exact = counts.map((n) => (n * 100) / total);
  const shares = exact.map(Math.floor);
  let left = 100 - shares.reduce((sum, n) => sum + n, 0);
  const byRemainder = exact.map((e, i) => ({ i, rest: e - shares[i] })).sort((a, b) => b.rest - a.rest || a.i - b.i);
  for (const { i } of byRemainder) {
    if (left <= 0) break;
    shares[i]++;
    left--;
  }
  return shares;
}

/** The pool of the statistics split three ways: classified (useful), loss, without genre. */
export function poolShares(stats: Pick<ImportStats, 'pool' | 'usefulCount' | 'lossCount'>): PoolShares {
  const counts = [stats.usefulCount, stats.lossCount, Math.max(0, stats.pool - stats.usefulCount - stats.lossCount)];
  const [classed, loss, withoutGenre] = wholeShares(counts);
  return {
    pool: stats.pool,
    classed: { count: counts[0], percent: classed },
    loss: { count: counts[1], percent: loss },
    withoutGenre: { count: counts[2], percent: withoutGenre },
  };
}

/** The name of the pool the shares are taken over, as the summary writes it. */
export const poolName = (pool: number): string => `sur ${pool} titre${plural(pool)} compté${plural(pool)}`;
