import { PageSkeleton } from '../../widgets';

/** Stands in until the screen lands. */
export function LocalScreen() {
  return <PageSkeleton label="Mes fichiers" />;
}
