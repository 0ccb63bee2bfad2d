// The dictionary screen's parts, made once by the view and read by each of its pieces.
import { screenParts } from '../../widgets/screenParts';
import { useDictionaryScreen } from './useDictionaryScreen';

/** One part of the screen: "dump", "tree", "table" or "selection". */
export const { Provider: DictionaryScreenProvider, usePart: useScreenPart } = screenParts(useDictionaryScreen, 'DictionaryView');
