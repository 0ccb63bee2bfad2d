import { isDesktop } from '../core/bridge';

/** The interface's frame; the screens come with later work. */
export function App() {
  return <main className="app-shell" data-shell={isDesktop ? 'desktop' : 'browser'} />;
}
