export { AccountScreen } from './AccountScreen';
export { savePreset } from './usePresetShelf';
