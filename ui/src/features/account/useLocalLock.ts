// The local lock of the profile (a PIN or password the core hashes): whether one is set, the
// current and new texts typed, setting it and removing it.

import { useState, type FormEvent } from 'react';
import { localAuthClearPassword, localAuthSetPassword } from '../../api';
import { errorText } from '../../core/errors';
import { lockLongEnough } from '../../lib/account';
import { useFx } from '../../widgets/fx';
import type { AccountActions } from './useAccountBusy';

export function useLocalLock({ userId, run }: AccountActions) {
  const fx = useFx();
  const [hasPassword, setHasPassword] = useState(false);
  const [newPin, setNewPin] = useState('');
  const [currentPin, setCurrentPin] = useState('');

  const setLock = (e: FormEvent) => {
    e.preventDefault();
    if (!lockLongEnough(newPin)) return;
    void run(async () => {
      try {
        const status = await localAuthSetPassword(userId, newPin, hasPassword ? currentPin : null);
        setHasPassword(status.hasPassword);
        setNewPin('');
        setCurrentPin('');
        fx.toast({ kind: 'ok', title: 'Verrou local activé', body: 'PIN / mot de passe enregistré (Argon2).' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Impossible', body: errorText(error) });
      }
    });
  };

  const clearLock = () =>
    run(async () => {
      try {
        await localAuthClearPassword(userId, currentPin);
        setHasPassword(false);
        setCurrentPin('');
        fx.toast({ kind: 'ok', title: 'Verrou retiré', body: 'Profil sans PIN.' });
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Mot de passe incorrect', body: errorText(error) });
      }
    });

  return {
    hasPassword,
    newPin,
    currentPin,
    setNewPin,
    setCurrentPin,
    newPinLongEnough: lockLongEnough(newPin),
    setLock,
    clearLock,
    take: setHasPassword,
  };
}

export type LocalLock = ReturnType<typeof useLocalLock>;
