export { ProfileGate } from './ProfileGate';
