import { LocalLibraryView } from './LocalLibraryView';

export { LocalLibraryView };
export { registerLocalDialogs, type LocalDialogs } from './dialogs';

/** The screen "Mes fichiers" as the frame mounts it. */
export const LocalScreen = LocalLibraryView;
