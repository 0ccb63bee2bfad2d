// The Spotify screen's parts, made once by the view and read by each of its pieces.
import { createContext, useContext, type ReactNode } from 'react';
import { useSpotifyScreen, type SpotifyScreen } from './useSpotifyScreen';

const ScreenContext = createContext<SpotifyScreen | null>(null);

export function SpotifyScreenProvider({ children }: { children: ReactNode }) {
  return <ScreenContext.Provider value={useSpotifyScreen()}>{children}</ScreenContext.Provider>;
}

/** One part of the screen: "status", "editor", "job", "connection", "avatar" or "folders". */
export function useScreenPart<K extends keyof SpotifyScreen>(part: K): SpotifyScreen[K] {
  const screen = useContext(ScreenContext);
  if (!screen) throw new Error('useScreenPart outside SpotifyScreenProvider');
  return screen[part];
}
