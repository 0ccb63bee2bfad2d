// Progress that arrives faster than the screen redraws (a scan reports every few files): only the
// latest value of each frame reaches the page's state.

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
