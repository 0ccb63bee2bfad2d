// JSON texts written in pieces: the large arrays of a call (every track of a library) are cut into
// slices, so the page can write them between other work. Joined, the pieces are one JSON text.

export const itemsPerPiece = 2000;

/** `items` as a JSON array, at most `perPiece` items a piece, each item written in its `form`. */
export function* arrayPieces<T>(
  items: readonly T[],
  form: (item: T) => unknown = (item) => item,
  perPiece = itemsPerPiece,
): Generator<string> {
  yield '[';
  for (let from = 0; from < items.length; from += perPiece) {
    const slice = JSON.stringify(items.slice(from, from + perPiece).map(form));
    yield (from ? ',' : '') + slice.slice(1, -1);
  }
  yield ']';
}

/** The JSON object of `fields` with one more field, `key`, last, whose value `value` writes. */
export function* objectPieces(fields: Record<string, unknown>, key: string, value: Iterable<string>): Generator<string> {
  const { [key]: _left, ...rest } = fields;
  // Written with a stand-in value, the object ends with `"key":0}`.
  const head = JSON.stringify({ ...rest, [key]: 0 });
  yield head.slice(0, -2);
  yield* value;
  yield '}';
}
