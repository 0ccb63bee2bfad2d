// The summary's side-by-side figures: one pool, three shares that add up to 100.
import { describe, expect, it } from 'vitest';
import { poolName, poolShares, wholeShares } from './poolShares';

describe('the shares of one pool', () => {
  it.each([
    ['an empty pool', [0, 0, 0], [0, 0, 0]],
    ['exact thirds of 100', [50, 25, 25], [50, 25, 25]],
    ['thirds: the first of equal remainders takes the point', [1, 1, 1], [34, 33, 33]],
    ['the largest remainder takes the point', [2, 1, 0], [67, 33, 0]],
    ['two points left, to the two largest remainders', [3, 3, 1], [43, 43, 14]],
    ['a tiny loss rounds to 0 when the others are nearer', [998, 1, 1], [100, 0, 0]],
  ])('%s', (_, counts, shares) => {
    expect(wholeShares(counts)).toEqual(shares);
    if (counts.some((n) => n > 0)) expect(shares.reduce((a, b) => a + b, 0)).toBe(100);
  });

  it.each([
    // 6 tracks, nothing excluded: 3 classified, a copy and a 3:00 track lost, 1 without genre.
    ['nothing excluded', { pool: 6, usefulCount: 3, lossCount: 2 }, [50, 33, 17]],
    // The copy and the 3:00 track excluded: the pool shrinks, the loss goes.
    ['the loss excluded', { pool: 4, usefulCount: 3, lossCount: 0 }, [75, 0, 25]],
    // A large dump mostly lost: the classified share is over the same pool, never 90 % beside 86 %.
    ['a dump mostly lost', { pool: 21000, usefulCount: 2100, lossCount: 18060 }, [10, 86, 4]],
    ['everything excluded', { pool: 0, usefulCount: 0, lossCount: 0 }, [0, 0, 0]],
  ])('with %s, classified, loss and without genre', (_, stats, [classed, loss, without]) => {
    const shares = poolShares(stats);
    expect([shares.classed.percent, shares.loss.percent, shares.withoutGenre.percent]).toEqual([classed, loss, without]);
    expect(shares.classed.count + shares.loss.count + shares.withoutGenre.count).toBe(stats.pool);
  });

  it.each([
    [1, 'sur 1 titre compté'],
    [20, 'sur 20 titres comptés'],
  ])('names a pool of %i', (pool, name) => expect(poolName(pool)).toBe(name));
});
