export { LocalLibraryView, LocalScreen } from './LocalLibraryView';
