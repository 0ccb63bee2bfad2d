export { ScreenLab } from './ScreenLab';
