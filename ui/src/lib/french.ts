// The small rules of written French that many texts share: plural endings and the order of words.

/** Sorts and compares as a French reader does: accents and case do not split equal words. */
export const frenchCollator = new Intl.Collator('fr', { sensitivity: 'base' });

/** The plural ending for `n` things ("s" by default): French counts 0 and 1 as singular. */
export const plural = (n: number, letter = 's'): string => (n > 1 ? letter : '');
