// Large call arguments written in pieces: joined, one JSON text equal to the plain one.
import { describe, expect, it } from 'vitest';
import { arrayPieces, objectPieces } from './jsonPieces';

describe('JSON texts in pieces', () => {
  it.each([0, 1, 2, 3, 7])('an array of %i items, two a piece, joins to its JSON', (n) => {
    const items = Array.from({ length: n }, (_, i) => ({ n: i, text: `« ${i} » \\ "q"`, none: undefined }));
    const pieces = [...arrayPieces(items, (item) => ({ ...item, n: item.n * 10 }), 2)];
    expect(pieces.join('')).toBe(JSON.stringify(items.map((item) => ({ ...item, n: item.n * 10 }))));
    expect(pieces.length).toBe(2 + Math.ceil(n / 2));
  });

  it.each([
    ['no other field', {}],
    ['fields before it', { root: '/m', mode: 'copy', none: undefined }],
    ['the key among the fields, which the pieces replace', { tracks: 'old', root: '/m' }],
  ])('an object with %s ends with the written field', (_, fields) => {
    const text = [...objectPieces(fields, 'tracks', arrayPieces([1, 2, 3], undefined, 2))].join('');
    const { tracks: _old, ...rest } = fields as Record<string, unknown>;
    expect(text).toBe(JSON.stringify({ ...rest, tracks: [1, 2, 3] }));
  });
});
