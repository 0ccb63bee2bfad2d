// What the page does where the window draws it without a GPU (README.md here).
export { paintsWithoutGpu } from './switch';
export { gateSpotlight } from './gateSpotlight';
export { useGateBackdrop } from './useGateBackdrop';
