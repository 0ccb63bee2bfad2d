export { AccountScreen, savePreset } from './AccountScreen';
