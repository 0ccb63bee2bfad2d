// Text that appears over time: typed out, or scrambled then revealed.

export const typeStepMs = 18;

/** The part of `text` typed after `elapsed` ms. */
export const typedAt = (text: string, elapsed: number) =>
  text.slice(0, Math.min(text.length, Math.floor(elapsed / typeStepMs)));

export const scrambleAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<>/█▓░#';
export const scrambleTickMs = 26;

/**
 * One scramble tick: every character from `revealed` on, other than spaces and line breaks,
 * becomes a random character of the alphabet. `random` gives numbers in 0..1.
 */
export function scrambleFrame(text: string, revealed: number, random: () => number = Math.random): string {
  const chars = Array.from(text);
  return chars
    .map((c, i) =>
      i < revealed || c === ' ' || c === '\n' ? c : scrambleAlphabet[Math.floor(random() * scrambleAlphabet.length)] ?? c,
    )
    .join('');
}

/** Whether the ticker is done: the revealed count went past the text's length. */
export const scrambleDone = (text: string, revealed: number) => revealed > Array.from(text).length;
