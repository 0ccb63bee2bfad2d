export { PinForm } from './PinForm';
export { ProfileGate } from './ProfileGate';
