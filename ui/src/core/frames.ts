import type { Steps } from '../lib/steps';

// Work paced by the page's frames: progress that arrives faster than the screen redraws (a scan
// reports every few files), of which only the latest value of each frame reaches the page's state,
// and long texts written in slices with the event loop given back between them.

export interface LatestPerFrame<T> {
  /** Keeps `value`; the setter gets the latest one at the next animation frame. */
  push: (value: T) => void;
  /** Drops what is pending and hands `value` to the setter now. */
  set: (value: T) => void;
  /** Drops what is pending. */
  cancel: () => void;
}

export function latestPerFrame<T>(setter: (value: T) => void): LatestPerFrame<T> {
  let pending: { value: T } | null = null;
  let frame = 0;
  const cancel = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    pending = null;
  };
  return {
    push(value) {
      pending = { value };
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const next = pending;
        pending = null;
        if (next) setter(next.value);
      });
    },
    set(value) {
      cancel();
      setter(value);
    },
    cancel,
  };
}

/** Resolves in a later task: what runs after it is not part of the current long task. */
const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Resolves in the task after the page's next frame, or after `atMostMs` where no frame comes (a
 * hidden window draws none). A task alone does not make a frame: the engine draws when its own
 * timer says, so two slices a task apart often ran as one long hold.
 */
export const afterNextFrame = (atMostMs = 50): Promise<void> =>
  new Promise((resolve) => {
    let frame = 0;
    const timer = setTimeout(() => {
      cancelAnimationFrame(frame);
      resolve();
    }, atMostMs);
    frame = requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });

/** Runs `steps`, pausing with `pause` whenever the work since the last pause passes `sliceMs`. */
async function sliced<T>(steps: Steps<T>, sliceMs: number, pause: () => Promise<void>): Promise<T> {
  let since = performance.now();
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    if (performance.now() - since > sliceMs) {
      await pause();
      since = performance.now();
    }
  }
}

/**
 * Runs a computation written as steps, starting in a task of its own and letting the page draw a
 * frame whenever the work since the last pause passes `sliceMs`. A frame in the window without a
 * GPU costs as much as a short slice: slices of 40 ms keep the page answering well within 100 ms
 * while most of the time goes to the work.
 */
export async function runInSlices<T>(steps: Steps<T>, sliceMs = 40): Promise<T> {
  await nextTask();
  return sliced(steps, sliceMs, afterNextFrame);
}

function* gathered(pieces: Iterable<string>): Steps<string[]> {
  const parts: string[] = [];
  for (const piece of pieces) {
    parts.push(piece);
    yield;
  }
  return parts;
}

/**
 * Gathers text pieces, giving the event loop back whenever the work since the last pause passes
 * `sliceMs`: a text of many megabytes is written without one long task.
 */
export const collectInSlices = (pieces: Iterable<string>, sliceMs = 12): Promise<string[]> => sliced(gathered(pieces), sliceMs, nextTask);
