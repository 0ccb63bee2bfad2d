export { type Fx, FxProvider, useFx } from './FxProvider';
export { MagneticCursor } from './MagneticCursor';
