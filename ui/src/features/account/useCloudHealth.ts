// Whether the cloud service answers at the address in the form: checked at mount and whenever
// the field changes; the answer of a superseded check is dropped.

import { useEffect, useRef, useState } from 'react';
import type { CloudHealth } from '../../lib/account';
import { cloudHealth } from './cloudApi';

export function useCloudHealth(apiUrl: string): CloudHealth {
  const [health, setHealth] = useState<CloudHealth>('unknown');
  const check = useRef(0);
  useEffect(() => {
    const mine = ++check.current;
    cloudHealth().then(
      () => mine === check.current && setHealth('online'),
      () => mine === check.current && setHealth('offline'),
    );
  }, [apiUrl]);
  return health;
}
