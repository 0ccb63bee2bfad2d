// In-page buses: one screen tells another that something changed, without the core.

export interface Bus<T> {
  subscribe(callback: (payload: T) => void): () => void;
  /** Calls every subscriber now, in the sequence of subscription. */
  emit(payload: T): void;
}

export function createBus<T = void>(): Bus<T> {
  const callbacks = new Set<(payload: T) => void>();
  return {
    subscribe(callback) {
      // A wrapper per subscription, so the same function subscribed twice is two subscribers.
      const entry = (payload: T) => callback(payload);
      callbacks.add(entry);
      return () => void callbacks.delete(entry);
    },
    emit(payload) {
      for (const callback of Array.from(callbacks)) callback(payload);
    },
  };
}

/** The analysis metadata to open in the local library screen. */
export const openAnalysisBus = createBus<unknown>();
export const analysesChangedBus = createBus();
export const profilesChangedBus = createBus();
/** The Spotify profile picked in the palette, the history or the rail. */
export const profileSelectedBus = createBus<unknown>();
export const importsChangedBus = createBus();
