import { useEffect, useState } from 'react';
import { VirtualList } from '../../widgets';

const rows = Array.from({ length: 50_000 }, (_, i) => ({ id: i, title: `Piste ${i + 1}`, artist: `Artiste ${i % 997}` }));

declare global {
  interface Window {
    /** Milliseconds from the mount request to the first painted frame of the long list. */
    __virtualFirstRenderMs?: number;
  }
}

function Painted({ since }: { since: number }) {
  useEffect(() => {
    requestAnimationFrame(() => {
      window.__virtualFirstRenderMs = performance.now() - since;
    });
  }, [since]);
  return null;
}

/** The 50,000-row list, mounted on request so its first render can be timed. */
export function VirtualListBench() {
  const [since, setSince] = useState<number | null>(null);
  return (
    <section className="widget-lab-card" data-lab="virtual">
      <h2>Liste virtuelle (50 000 lignes)</h2>
      <button type="button" onClick={() => setSince(performance.now())} disabled={since !== null}>
        Monter la liste
      </button>
      {since !== null ? (
        <>
          <VirtualList
            items={rows}
            className="widget-lab-virtual"
            style={{ height: 480 }}
            itemKey={(row) => row.id}
            renderItem={(row) => (
              <div className="widget-lab-row">
                <strong>{row.title}</strong> — {row.artist}
              </div>
            )}
          />
          <Painted since={since} />
        </>
      ) : null}
    </section>
  );
}
