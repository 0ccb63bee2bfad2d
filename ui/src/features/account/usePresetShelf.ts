// The settings presets and favourites of the user: saving the current preferences as a preset,
// applying one, removing one; favourites are listed and removed (the page creates none).

import { useState } from 'react';
import { deleteAccountPreset, deleteFavorite, upsertAccountPreset } from '../../api';
import { errorText } from '../../core/errors';
import { presetName, presetPrefs } from '../../lib/account';
import { underscoreId } from '../../lib/ids';
import type { DbAccountPreset, DbFavorite } from '../../lib/records';
import { defaultPrefs, type Prefs, usePrefs } from '../../stores/prefs';
import { useFx } from '../../widgets/fx';
import type { AccountActions } from './useAccountBusy';

/** Builds a preset and stores it; the core keeps the first creation time of an existing one. */
export function savePreset(userId: string, name: string, prefs: Prefs): Promise<DbAccountPreset> {
  const now = Date.now();
  return upsertAccountPreset({ id: underscoreId('preset', now), userId, name, prefs: { ...prefs }, createdAt: now, updatedAt: now });
}

export function usePresetShelf({ userId, run, reload }: AccountActions) {
  const fx = useFx();
  const { prefs, replace } = usePrefs();
  const [presets, setPresets] = useState<DbAccountPreset[]>([]);
  const [favorites, setFavorites] = useState<DbFavorite[]>([]);

  const saveMine = () =>
    run(async () => {
      try {
        await savePreset(userId, presetName(new Date()), prefs);
        await reload();
        fx.toast({ kind: 'ok', title: 'Preset sauvegardé', body: 'Tu pourras le réappliquer depuis cette liste.' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Impossible', body: errorText(error) });
      }
    });

  const apply = (preset: DbAccountPreset) => {
    replace(presetPrefs(preset.prefs, defaultPrefs));
    fx.toast({ kind: 'ok', title: 'Preset appliqué', body: String(preset.name ?? '') });
  };

  const removePreset = async (preset: DbAccountPreset) => {
    try {
      await deleteAccountPreset(preset.id);
      setPresets((list) => list.filter((p) => p.id !== preset.id));
      fx.toast({ kind: 'hint', title: 'Preset retiré', body: 'Les réglages actuels restent en place.' });
    } catch (error) {
      fx.toast({ kind: 'warn', title: 'Impossible', body: errorText(error) });
    }
  };

  const removeFavorite = async (favorite: DbFavorite) => {
    await deleteFavorite(favorite.id).catch(() => {});
    setFavorites((list) => list.filter((f) => f.id !== favorite.id));
  };

  return {
    presets,
    favorites,
    saveMine,
    apply,
    removePreset,
    removeFavorite,
    take: (nextPresets: DbAccountPreset[], nextFavorites: DbFavorite[]) => {
      setPresets(nextPresets);
      setFavorites(nextFavorites);
    },
  };
}

export type PresetShelf = ReturnType<typeof usePresetShelf>;
