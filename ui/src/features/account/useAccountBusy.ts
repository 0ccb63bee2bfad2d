// The account screen's one busy value: it serialises the screen's actions (a second one while
// one runs does nothing) and disables their buttons.

import { useState } from 'react';

export type RunAction = (action: () => Promise<void>) => Promise<void>;

export function useAccountBusy() {
  const [busy, setBusy] = useState(false);
  const run: RunAction = async (action) => {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };
  return { busy, run };
}

/** What every action of the screen works with: the user, the busy value's runner, the reload. */
export interface AccountActions {
  userId: string;
  run: RunAction;
  reload: () => Promise<void>;
}
