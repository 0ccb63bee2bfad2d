// The shell's own facilities: native folder pickers, the move confirmation, local-file URLs.

import { askConfirm, localFileUrl, pickFolder } from '../core/bridge';
import { isPathAllowed, moveConfirmText, pathRefused } from '../lib/paths';

async function pickGuardedFolder(title: string): Promise<string | null> {
  // Recursive: the shell grants the chosen folder's sub-folders as well.
  const path = await pickFolder({ title, recursive: true });
  if (!path) return null;
  if (!isPathAllowed(path)) throw pathRefused;
  return path;
}

export const pickMusicFolder = () => pickGuardedFolder('Choisir un dossier de musique');
export const pickLibraryDestination = () => pickGuardedFolder('Où créer ta bibliothèque triée ?');

export const confirmMove = (count: number, destination: string): Promise<boolean> =>
  askConfirm(moveConfirmText(count, destination), { title: 'Confirmer le déplacement ?', kind: 'warning' });

/** The address through which the page plays a local file; "" for an empty path or one with NUL. */
export const previewUrl = (path: string): string => (!path || path.includes('\0') ? '' : localFileUrl(path));
