/** Whether the window draws the page without a GPU: it marks the page data-paint="software"
 *  before any script runs, and the mark never changes. The one place the page reads it. */
export const paintsWithoutGpu = (): boolean =>
  typeof document !== 'undefined' && document.documentElement.dataset.paint === 'software';
