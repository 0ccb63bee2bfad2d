// The interface's path guard and how paths read on screen. The core applies its own guard; this
// one only spares a round trip for obviously sensitive paths.

export const pathRefused = 'Ce chemin n’est pas autorisé.';

const refusedFragments = [
  '\\windows\\system32',
  '\\windows\\syswow64',
  '\\program files\\',
  '\\program files (x86)\\',
  '/.ssh/',
  '\\.ssh\\',
  '/.gnupg/',
  '\\.gnupg\\',
];

const maxPathLength = 4096;

export function isPathAllowed(path: string): boolean {
  if (!path || path.includes('\0') || path.length > maxPathLength) return false;
  // The folder itself counts as well as what lies under it: ".../.ssh" is refused like ".../.ssh/x".
  const lower = path.toLowerCase();
  const probes = [`${lower}/`, `${lower}\\`];
  return !refusedFragments.some((fragment) => probes.some((probe) => probe.includes(fragment)));
}

/** A genre folder label ("Rock\\Indie") as a person reads a path: "Rock/Indie". */
export const displayPath = (path: string): string => path.replaceAll('\\', '/');

/** The confirmation text shown before files are moved. */
export function moveConfirmText(count: number, destination: string): string {
  const s = count > 1 ? 's' : '';
  return `${count} titre${s} seront déplacé${s} vers :\n${destination}\n\nLes fichiers quitteront leur emplacement actuel. Continuer ?`;
}
