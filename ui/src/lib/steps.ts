// Long pure computations written as steps: a generator that yields between parts of its work
// and returns its result. Run at once with `finish`; the page may instead pause between steps
// (core/frames.ts) so that a library of 50,000 tracks is grouped without one long task.

export type Steps<T> = Generator<void, T, void>;

export function finish<T>(steps: Steps<T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** How many tracks a step of a pass over a library handles. */
export const tracksPerStep = 4000;
