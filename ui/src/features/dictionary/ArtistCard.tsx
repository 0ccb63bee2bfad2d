import { plural } from '../../lib/french';
import { effectiveSub, isPending, parentOf, pendingLabel, targetFolder } from '../../lib/dictionary';
import { displayPath } from '../../lib/paths';
import type { KnowledgeArtist } from '../../lib/records';

type Props = {
  artist: KnowledgeArtist;
  onOpenParent: (parent: string | null) => void;
  onOpenSub: (parent: string, sub: string) => void;
};

/** The detail of one dictionary artist: where its tracks go and what Spotify said of it. */
export function ArtistCard({ artist, onOpenParent, onOpenSub }: Props) {
  const pending = isPending(artist);
  const parent = parentOf(artist);
  const sub = effectiveSub(artist);
  const folder = displayPath(targetFolder(artist));
  const spotifyId = artist.spotifyId?.trim() || '—';
  return (
    <article className="knowledge-artist" aria-label={`Fiche de ${artist.name}`}>
      <p className="eyebrow">3 · Fiche artiste</p>
      <h3 className="knowledge-artist-name">{artist.name}</h3>
      <p className="knowledge-artist-target">Dossier cible · {folder}</p>
      <p>
        <span className="type-num">
          {artist.likes} like{plural(artist.likes)}
        </span>{' '}
        <span className={pending ? 'badge is-gold' : 'badge'}>{pending ? 'À compléter' : 'Classé'}</span>
      </p>
      <p className="type-lead">
        {pending
          ? 'Pas encore de genre fiable. Lance le complément Spotify pour le remplir.'
          : `Dans Mes fichiers, les titres de ${artist.name} iront vers « ${folder} ».`}
      </p>
      <dl className="knowledge-facts">
        <div>
          <dt>Genre</dt>
          <dd>
            <button type="button" className="btn-link" onClick={() => onOpenParent(pending ? null : parent)}>
              {pending ? pendingLabel : parent}
            </button>
          </dd>
        </div>
        <div>
          <dt>Sous-genre</dt>
          <dd>
            {pending ? (
              '—'
            ) : (
              <button type="button" className="btn-link" onClick={() => onOpenSub(parent, sub)}>
                {sub}
              </button>
            )}
          </dd>
        </div>
        <div>
          <dt>ID Spotify</dt>
          <dd className="type-mono">{spotifyId}</dd>
        </div>
      </dl>
      {artist.rawGenres.length ? (
        <>
          <p className="field-label">Genres Spotify bruts</p>
          <div className="artist-chips">
            {artist.rawGenres.map((g) => (
              <span key={g} className="chip">
                {g}
              </span>
            ))}
          </div>
        </>
      ) : (
        <p className="note">Pas de genres bruts Spotify — d’où l’intérêt du complément et du dico local.</p>
      )}
    </article>
  );
}
