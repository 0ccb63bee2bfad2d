import { LocalLibraryView } from './LocalLibraryView';

export { LocalLibraryView };

/** The screen "Mes fichiers" as the frame mounts it. */
export const LocalScreen = LocalLibraryView;
