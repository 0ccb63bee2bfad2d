// Linking the account and unlinking it: the connect panel's words for the selected profile, the
// main button, the sign-in with the likes import of a first connection, and the disconnection.
// Whether the account already has a dictionary is the selected profile's own: its status, when
// the status shown is its, and after the sign-in the dictionary the core answers with.

import { activateSpotifyProfile, connectSpotify, disconnectSpotify, saveFormProfile, updateSpotifyProfile } from '../../stores/spotifyProfiles';
import { connectPanelOf, holdsDictionary, isValidClientId } from '../../lib/spotifyScreen';
import { useFx } from '../../widgets/fx';
import type { AvatarOffer } from './useAvatarOffer';
import type { ImportJob } from './useImportJob';
import type { ProfileEditor } from './useProfileEditor';
import type { SpotifyStatusState } from './useSpotifyStatus';

const ignore = () => {};

export function useConnectFlow(status: SpotifyStatusState, editor: ProfileEditor, job: ImportJob, avatar: AvatarOffer) {
  const fx = useFx();
  const { busy, setBusy, show, fail, setErrorText, statusOf } = status;
  const { clientId, selectedProfileId, selectedProfile } = editor;
  const panel = connectPanelOf(statusOf(selectedProfileId), selectedProfile);

  const connect = async () => {
    setErrorText(null);
    if (!isValidClientId(clientId)) {
      setErrorText('Client ID Spotify invalide (attendu : 32 caractères hexadécimaux).');
      fx.toast({ kind: 'warn', title: 'Client ID invalide', body: 'Colle l’ID depuis le dashboard développeur Spotify.' });
      return;
    }
    // Under "Nouveau / libre" the form names another account: no status shown is its own.
    const before = statusOf(selectedProfileId);
    const id = clientId.trim();
    setBusy('connect');
    try {
      const name = editor.nameNow().trim() || before?.knowledge.displayName || 'Spotify';
      const p = saveFormProfile(selectedProfileId, name, id);
      editor.refreshProfiles();
      await activateSpotifyProfile(p.id).catch(ignore);
      const hadData = holdsDictionary(before?.knowledge) || p.likedCount > 0;
      fx.toast({
        kind: 'go',
        title: 'Spotify',
        body: hadData
          ? 'Reprise de session — ton dictionnaire existant sera conservé.'
          : 'Reprise de session si déjà liée — sinon autorise Tunegrove dans le navigateur.',
      });

      const s = await connectSpotify(id);
      show(s);
      const displayName = s.knowledge.displayName;
      if (displayName || s.avatarUrl) {
        updateSpotifyProfile(p.id, {
          ...(displayName ? { displayName } : {}),
          ...(s.avatarUrl ? { avatarUrl: s.avatarUrl } : {}),
        });
        editor.refreshProfiles();
      }
      avatar.offer(s.avatarUrl);
      const title = displayName || 'Spotify lié';
      // The answer carries the profile's own dictionary: an empty one is a first connection.
      if (holdsDictionary(s.knowledge)) {
        editor.recordImport(s);
        fx.toast({
          kind: 'ok',
          title,
          body: `Session OK · ${s.knowledge.likedCount || p.likedCount || 0} likes déjà en dictionnaire. Pas de nouvel import — utilise « Mettre à jour » si tu veux rescanner.`,
        });
        return;
      }

      fx.toast({ kind: 'ok', title, body: 'Première connexion — je récupère tes likes pour construire la base.' });
      const s2 = await job.importLikes();
      avatar.offer(s2.avatarUrl || s.avatarUrl);
      fx.toast({
        kind: 'ok',
        title: 'Dictionnaire prêt',
        body: `${s2.knowledge.likedCount} likes · ${s2.knowledge.classifiedArtists} artistes classés. Va dans Mes fichiers → Actualiser l’analyse pour en profiter.`,
      });
    } catch (error) {
      fail(error);
    } finally {
      job.endJob();
    }
  };

  const disconnect = async () => {
    setErrorText(null);
    try {
      const s = await disconnectSpotify();
      show(s);
      editor.followStatus(s);
      fx.toast({ kind: 'hint', title: 'Spotify déconnecté', body: 'La base de savoir reste sur le PC tant que tu ne la reconstruis pas.' });
    } catch (error) {
      fail(error);
    }
  };

  const mainLabel =
    busy === 'connect'
      ? 'Reprise de session…'
      : busy === 'sync'
        ? 'Import des titres likés…'
        : panel.reconnect
          ? 'Reconnecter Spotify'
          : 'Connecter Spotify et importer mes likes';

  return { ...panel, mainLabel, connect, disconnect };
}
