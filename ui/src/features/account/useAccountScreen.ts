// The account screen's parts, each a hook of one concern: the busy value, the linked cloud
// account, the sign-in form and the service's health, the local lock, and the presets; and the
// load of what the core holds for the user (at mount and after each change), which hands each
// part its record. The view's pieces reach their part through `useScreenPart`
// (AccountScreenContext).

import { useCallback, useEffect, useRef } from 'react';
import { fetchCloudLink, listAccountPresets, listFavorites, localAuthStatus } from '../../api';
import { useUserSession } from '../../stores/session';
import { useAccountBusy, type AccountActions } from './useAccountBusy';
import { useCloudForm } from './useCloudForm';
import { useCloudHealth } from './useCloudHealth';
import { useCloudLink } from './useCloudLink';
import { useLocalLock } from './useLocalLock';
import { usePresetShelf } from './usePresetShelf';

export function useAccountScreen() {
  const { user } = useUserSession();
  const userId = user?.id ?? '';
  const { busy, run } = useAccountBusy();
  // The parts' actions reload through this, which reaches the parts made below.
  const reloadParts = useRef(async () => {});
  const reload = useCallback(() => reloadParts.current(), []);
  const actions: AccountActions = { userId, run, reload };

  const cloud = useCloudLink(actions);
  const form = useCloudForm(actions, cloud.take);
  const health = useCloudHealth(form.apiUrl);
  const lock = useLocalLock(actions);
  const shelf = usePresetShelf(actions);

  reloadParts.current = async () => {
    if (!userId) return;
    const [link, favorites, presets, auth] = await Promise.all([
      fetchCloudLink(userId).catch(() => null),
      listFavorites(userId).catch(() => []),
      listAccountPresets(userId).catch(() => []),
      localAuthStatus(userId).catch(() => null),
    ]);
    cloud.take(link);
    shelf.take(presets, favorites);
    if (auth) lock.take(auth.hasPassword);
    form.takeAddress(link);
  };

  useEffect(() => {
    void reload();
  }, [userId, reload]);

  return { user, busy, cloud, form, health, lock, shelf };
}

export type AccountScreenParts = ReturnType<typeof useAccountScreen>;
