export { ArtistCard } from './ArtistCard';
export { DictionaryView, DictionaryView as DictionaryScreen } from './DictionaryView';
