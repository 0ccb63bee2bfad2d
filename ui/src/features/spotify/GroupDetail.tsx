import { useEffect, useState } from 'react';
import { displayPath } from '../../lib/paths';
import type { KnowledgeGroup } from '../../lib/records';
import { fetchGroupArtists } from '../../stores/spotifyProfiles';
import { ArtistListSkeleton } from '../../widgets';

/** One genre folder of the dictionary: its artists, asked of the core when the summary left them out. */
export function GroupDetail({ group }: { group: KnowledgeGroup }) {
  const own = group.artists;
  const [fetched, setFetched] = useState<{ folder: string; names: string[] } | null>(null);

  useEffect(() => {
    if (own.length > 0) return;
    let current = true;
    setFetched(null);
    fetchGroupArtists(group.folder)
      .catch(() => [] as string[])
      .then((names) => {
        // A newer group cancels this answer.
        if (current) setFetched({ folder: group.folder, names });
      });
    return () => {
      current = false;
    };
  }, [group.folder, own]);

  const names = own.length > 0 ? own : fetched?.folder === group.folder ? fetched.names : null;
  return (
    <section className="spotify-detail panel" key={group.folder} aria-label={group.genre}>
      <p className="eyebrow">Dossier</p>
      <h3 className="folder-detail-title">{group.genre}</h3>
      <p className="folder-detail-path type-mono">{displayPath(group.folder)}</p>
      <p className="folder-detail-text">
        <span className="type-num">{group.artistCount}</span> artistes
      </p>
      {names === null ? (
        <ArtistListSkeleton rows={8} />
      ) : names.length === 0 ? (
        <p className="folder-detail-foot">Aucun artiste listé pour ce dossier.</p>
      ) : (
        <ul className="spotify-artists">
          {names.map((name) => (
            <li key={name} className="chip">
              {name}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
