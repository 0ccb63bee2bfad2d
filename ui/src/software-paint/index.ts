// The one place the page reads whether the window draws it without a GPU (README.md here).

/** Whether the window draws the page without a GPU: it marks the page data-paint="software"
 *  before any script runs, and the mark never changes. */
export const paintsWithoutGpu = (): boolean =>
  typeof document !== 'undefined' && document.documentElement.dataset.paint === 'software';

export { useGateBackdrop } from './useGateBackdrop';
