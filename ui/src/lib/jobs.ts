// Rules of the jobs dock: which view shows a job, and its short label.

const shortLabels: Array<[string, string]> = [
  ['spotify-enrich', 'Complément'],
  ['spotify-sync', 'Likes'],
  ['spotify-connect', 'Lien'],
  ['local-scan', 'Analyse'],
  ['local-lookup', 'Genres'],
  ['local-organize', 'Disque'],
];

export const jobView = (id: string): 'spotify' | 'local' => (id.startsWith('spotify') ? 'spotify' : 'local');

export function jobShortLabel(id: string, label: string): string {
  const known = shortLabels.find(([prefix]) => id.startsWith(prefix));
  if (known) return known[1];
  return label.length > 10 ? `${label.slice(0, 9)}…` : label;
}
