export { deleteLead, PinForm } from './PinForm';
export { ProfileGate } from './ProfileGate';
