// The cloud sign-in form: its tab (sign in or create), the service's address, the email and the
// password; a submit signs in or registers with the service, then hands the session to the core.

import { useState, type FormEvent } from 'react';
import { storeCloudLink } from '../../api';
import { errorText } from '../../core/errors';
import { cloudExpiry } from '../../lib/account';
import type { DbCloudLink } from '../../lib/records';
import { useFx } from '../../widgets/fx';
import type { AccountActions } from './useAccountBusy';
import { cloudBaseUrl, cloudLogin, cloudRegister, setCloudBaseUrl } from './cloudApi';

export type CloudFormMode = 'login' | 'register';

export function useCloudForm({ userId, run, reload }: AccountActions, takeLink: (link: DbCloudLink) => void) {
  const fx = useFx();
  const [mode, setMode] = useState<CloudFormMode>('login');
  const [apiUrl, setApiUrl] = useState(cloudBaseUrl);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => {
      try {
        setCloudBaseUrl(apiUrl);
        setApiUrl(cloudBaseUrl());
        const answer = mode === 'register' ? await cloudRegister(email.trim(), password) : await cloudLogin(email.trim(), password);
        if (!answer) throw new Error('error decoding response body');
        const stored = await storeCloudLink({
          userId,
          accountId: answer.accountId,
          email: answer.email,
          accessToken: answer.accessToken,
          refreshToken: answer.refreshToken,
          expiresAt: cloudExpiry(answer.expiresAt),
          apiBaseUrl: cloudBaseUrl(),
        });
        takeLink(stored);
        setPassword('');
        fx.toast({ kind: 'ok', title: mode === 'register' ? 'Compte créé' : 'Connecté', body: answer.email });
        await reload();
      } catch (error) {
        fx.toast({ kind: 'warn', title: 'Cloud indisponible', body: errorText(error) });
      }
    });
  };

  return {
    mode,
    apiUrl,
    email,
    password,
    setMode,
    setApiUrl,
    setEmail,
    setPassword,
    submit,
    /** A stored link's address becomes the service's address and fills the field. */
    takeAddress: (link: DbCloudLink | null) => {
      if (!link?.apiBaseUrl) return;
      setCloudBaseUrl(link.apiBaseUrl);
      setApiUrl(cloudBaseUrl());
    },
  };
}

export type CloudForm = ReturnType<typeof useCloudForm>;
