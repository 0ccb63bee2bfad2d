// Debug builds only: the local screens inside the real providers for a throwaway user, so the
// browser suite drives them against the core before the frame mounts them.

import { useEffect, useState } from 'react';
import { exclusionStorageKey, noExclusion } from '../../lib/exclusion';
import { useUserSession } from '../../stores/session';
import { LocalScreen } from '../local';
import { LocalHistoryScreen, setOpenLocalHandler } from '../local-history';
import '../../widgets/widget-lab.css';

const labUser = 'Labo écrans';
type View = 'local' | 'history';
const viewOfHash = (): View => (location.hash.includes('/history') ? 'history' : 'local');

export function ScreenLab() {
  const session = useUserSession();
  const [view, setView] = useState<View>(viewOfHash);
  const [entering, setEntering] = useState(false);

  useEffect(() => {
    if (!session.ready || session.user || entering) return;
    setEntering(true);
    const known = session.users.find((u) => u.name === labUser);
    // "keep-all": nothing excluded, so the special plan rows show (the start already purged the key).
    if (location.hash.includes('keep-all')) localStorage.setItem(exclusionStorageKey, JSON.stringify(noExclusion));
    void (known ? Promise.resolve(known) : session.create(labUser)).then((u) => session.enter(u.id));
  }, [session, entering]);

  useEffect(() => {
    const follow = () => setView(viewOfHash());
    window.addEventListener('hashchange', follow);
    setOpenLocalHandler(() => (location.hash = '#screen-lab/local'));
    return () => window.removeEventListener('hashchange', follow);
  }, []);

  if (!session.user) return <p role="status">Ouverture du labo…</p>;
  return (
    <div className="screen-lab">
      <nav>
        <a href="#screen-lab/local">Mes fichiers</a> · <a href="#screen-lab/history">Historique</a>
      </nav>
      <section className="stage-screen" data-screen="local" hidden={view !== 'local'}>
        <LocalScreen />
      </section>
      {view === 'history' ? (
        <section className="stage-screen" data-screen="history">
          <LocalHistoryScreen />
        </section>
      ) : null}
    </div>
  );
}
