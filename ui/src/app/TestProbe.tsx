// The browser suite's handle on the effects, the session and the preferences, for checks that
// no screen offers yet. Inert unless a test set `window.__TUNEGROVE_PROBE__` before the page loaded.

import { usePrefs } from '../stores/prefs';
import { useUserSession } from '../stores/session';
import { useFx } from '../widgets/fx';

const probeKey = '__TUNEGROVE_PROBE__';

export function TestProbe() {
  const fx = useFx();
  const session = useUserSession();
  const prefs = usePrefs();
  const probe = (window as unknown as Record<string, unknown>)[probeKey];
  if (probe && typeof probe === 'object') Object.assign(probe, { fx, session, prefs });
  return null;
}
