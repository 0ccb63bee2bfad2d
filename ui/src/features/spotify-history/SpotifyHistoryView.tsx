import { useCallback, useEffect, useState } from 'react';
import { importsChangedBus, profileSelectedBus, profilesChangedBus } from '../../core/buses';
import { onDbChanged } from '../../core/events';
import type { ImportSnapshot } from '../../lib/histories';
import { formatRelativeTime } from '../../lib/localPlan';
import type { SpotifyProfile } from '../../lib/profiles';
import { classifiedPercent, snapshotsShown } from '../../lib/spotifyHistory';
import * as history from '../../stores/importHistory';
import {
  activateSpotifyProfile,
  activeSpotifyProfile,
  listSpotifyProfiles,
  profilesByRecency,
  selectSpotifyProfile,
} from '../../stores/spotifyProfiles';
import { CyberBar, HistoryCard, HistorySkeleton, OrbitCanvas, SpotifyAvatar, useDelayedSkeleton } from '../../widgets';
import { useFx } from '../../widgets/fx';

type CardProps = {
  item: ImportSnapshot;
  active: boolean;
  index: number;
  onOpen: () => void;
  onForget: () => void;
};

export function SpotifyHistoryCard({ item, active, index, onOpen, onForget }: CardProps) {
  const percent = classifiedPercent(item);
  const figures: [string, string | number][] = [
    ['Likes', item.likedCount],
    ['Artistes', item.artistCount],
    ['Classés', item.classifiedArtists],
    ['Genres', item.groupCount],
    ['Profil', item.profileName],
    ['Compte', item.displayName || '—'],
  ];
  return (
    <HistoryCard
      className="is-spotify"
      label={item.profileName}
      lead={<SpotifyAvatar name={item.displayName || item.profileName} pictureUrl={item.avatarUrl} size={36} />}
      name={item.profileName}
      sub={item.displayName || 'Compte Spotify'}
      badges={[...(active ? ['Actif'] : []), formatRelativeTime(item.savedAt)]}
      gauge={
        <CyberBar
          value={percent}
          label="Artistes genrés"
          goal={`${item.classifiedArtists}/${item.artistCount || '—'}`}
          ariaLabel={`Artistes classés ${percent} pour cent`}
          highAt={70}
          midAt={35}
        />
      }
      figures={figures}
      open={{ label: 'Ouvrir dans Spotify', title: 'Ouvre Spotify avec le profil lié à cet import (dictionnaire actuel)' }}
      forget={{ label: 'Retirer de la liste', title: 'Retire ce snapshot de l’historique (la base active sur le disque n’est pas effacée)' }}
      active={active}
      index={index}
      onOpen={onOpen}
      onForget={onForget}
    >
      {item.topGenres.length ? (
        <div className="history-genres">
          {item.topGenres.map((g) => (
            <span key={g.folder} className="chip">
              {g.genre} <span className="chip-count type-num">{g.likes}</span>
            </span>
          ))}
        </div>
      ) : null}
    </HistoryCard>
  );
}

function EmptyHistory({ filtered, onOpenSpotify, showAll }: { filtered: boolean; onOpenSpotify: () => void; showAll: () => void }) {
  return (
    <section className="history-empty empty-state">
      <OrbitCanvas labels={['LIKE', 'SYNC', 'API', 'WAIT', 'GO']} height={160} />
      {filtered ? (
        <>
          <h2 className="empty-title">Aucun import pour ce profil</h2>
          <p className="empty-text">
            Ce filtre ne montre rien. Choisis <strong>Tous les profils</strong> ou un autre compte.
          </p>
          <button type="button" className="btn-primary" onClick={showAll}>
            Voir tous les profils
          </button>
        </>
      ) : (
        <>
          <h2 className="empty-title">Aucun import pour l’instant</h2>
          <p className="empty-text">
            Va dans <strong>Spotify</strong>, connecte ton compte et importe tes likes. Chaque mise à jour crée une entrée ici.
          </p>
          <button type="button" className="btn-primary" onClick={onOpenSpotify}>
            Ouvrir Spotify
          </button>
        </>
      )}
    </section>
  );
}

export function SpotifyHistoryView({ onOpenSpotify }: { onOpenSpotify: () => void }) {
  const fx = useFx();
  const skeleton = useDelayedSkeleton(180);
  const [imports, setImports] = useState<ImportSnapshot[]>(() => history.importsOf());
  const [activeImportId, setActiveImportId] = useState<string | null>(() => history.activeImport()?.id ?? null);
  const [profiles, setProfiles] = useState<SpotifyProfile[]>(profilesByRecency);
  const [profileFilter, setProfileFilter] = useState(() => activeSpotifyProfile()?.id ?? '');

  const reload = useCallback(() => {
    setImports(history.importsOf());
    setActiveImportId(history.activeImport()?.id ?? null);
    setProfiles(profilesByRecency());
  }, []);

  useEffect(() => {
    const stops = [
      importsChangedBus.subscribe(reload),
      profilesChangedBus.subscribe(reload),
      onDbChanged(({ entity }) => {
        if (entity === 'spotify_imports' || entity === 'knowledge') reload();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reload]);

  async function open(item: ImportSnapshot) {
    history.activateImport(item.id);
    const profile = selectSpotifyProfile(item.profileId) ?? listSpotifyProfiles().find((p) => p.id === item.profileId) ?? null;
    // The snapshot's profile may be gone from the list: the core still gets its id.
    await activateSpotifyProfile(item.profileId).catch(() => null);
    profilesChangedBus.emit();
    if (profile) profileSelectedBus.emit(profile);
    reload();
    importsChangedBus.emit();
    onOpenSpotify();
    fx.toast({ kind: 'ok', title: 'Profil rouvert', body: `${item.profileName} · dictionnaire de ce compte · ${item.likedCount} likes.` });
  }

  function forget(item: ImportSnapshot) {
    history.forgetImport(item.id);
    reload();
    importsChangedBus.emit();
    fx.toast({ kind: 'hint', title: 'Import oublié', body: 'La base active sur le disque n’est pas effacée.' });
  }

  function clearAll() {
    history.clearImports();
    reload();
    importsChangedBus.emit();
    fx.toast({ kind: 'hint', title: 'Historique Spotify vidé', body: 'Les snapshots d’imports ont été oubliés.' });
  }

  if (skeleton) return <HistorySkeleton cards={3} />;

  const shown = snapshotsShown(imports, profileFilter);
  return (
    <div className="spotify-history">
      <header className="stage-top">
        <p className="eyebrow">Imports déjà faits</p>
        <h1 className="stage-title">Historique Spotify</h1>
        <p className="stage-lede">
          Chaque import de likes est listé ici, par profil. Ouvre-en un pour activer ce compte Spotify et son dictionnaire (sans
          restaurer un vieux snapshot figé).
        </p>
        {imports.length ? (
          <div className="stage-tools">
            <button type="button" className="btn-danger" title="Vide la liste des imports mémorisés" onClick={clearAll}>
              Vider tout l’historique
            </button>
          </div>
        ) : null}
      </header>
      {profiles.length ? (
        <label className="history-filter">
          <span className="field-label">Filtrer par profil</span>
          <select className="field" value={profileFilter} onChange={(e) => setProfileFilter(e.target.value)}>
            <option value="">Tous les profils</option>
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {shown.length ? (
        <div className="history-list">
          {shown.map((item, i) => (
            <SpotifyHistoryCard
              key={item.id}
              item={item}
              active={item.id === activeImportId}
              index={i}
              onOpen={() => void open(item)}
              onForget={() => forget(item)}
            />
          ))}
        </div>
      ) : (
        <EmptyHistory filtered={imports.length > 0} onOpenSpotify={onOpenSpotify} showAll={() => setProfileFilter('')} />
      )}
    </div>
  );
}
