import { PageSkeleton } from '../../widgets';

/** Stands in until the screen lands. */
export function DictionaryScreen() {
  return <PageSkeleton label="Dictionnaire" />;
}
