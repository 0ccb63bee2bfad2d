export { type Fx, FxProvider, useFx } from './FxProvider';
export { MagneticCursor, useReducedMotion } from './MagneticCursor';
