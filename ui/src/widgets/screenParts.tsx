// A screen's parts, made once by its view and read by each of its pieces: the screen hook returns
// its hooks of one concern by name; `Provider` runs it once and `usePart` hands a piece the part
// it shows, so a piece re-reads nothing it does not show and no prop chain carries them.
// `Given` holds parts made elsewhere (a piece shown on its own, with the one part it reads).
import { createContext, useContext, type ReactNode } from 'react';

export function screenParts<Screen extends object>(useScreen: () => Screen, screenName: string) {
  const Parts = createContext<Partial<Screen> | null>(null);

  function Provider({ children }: { children: ReactNode }) {
    return <Parts.Provider value={useScreen()}>{children}</Parts.Provider>;
  }

  function Given({ parts, children }: { parts: Partial<Screen>; children: ReactNode }) {
    return <Parts.Provider value={parts}>{children}</Parts.Provider>;
  }

  function usePart<Part extends keyof Screen>(part: Part): Screen[Part] {
    const screen = useContext(Parts);
    if (!screen) throw new Error(`${screenName}: part "${String(part)}" read outside its provider`);
    if (!(part in screen)) throw new Error(`${screenName}: part "${String(part)}" is not given`);
    return screen[part] as Screen[Part];
  }

  return { Provider, Given, usePart };
}
