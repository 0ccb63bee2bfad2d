import { useCallback, useState } from 'react';

function readToggle(key: string, fallback: boolean): boolean {
  try {
    const stored = window.localStorage.getItem(key);
    if (stored === '1') return true;
    if (stored === '0') return false;
  } catch {
    // Storage refused: the default holds.
  }
  return fallback;
}

/** A boolean kept in browser storage as "1" or "0"; anything else reads as the default. */
export function usePersistedToggle(key: string, fallback = true): [boolean, () => void] {
  const [value, setValue] = useState(() => readToggle(key, fallback));
  const toggle = useCallback(() => {
    setValue((current) => {
      const next = !current;
      try {
        window.localStorage.setItem(key, next ? '1' : '0');
      } catch {
        // A refused write only loses the memory of the choice.
      }
      return next;
    });
  }, [key]);
  return [value, toggle];
}
