import { PageSkeleton } from '../../widgets';

/** Stands in until the screen lands. */
export function LocalHistoryScreen() {
  return <PageSkeleton label="Historique local" />;
}
