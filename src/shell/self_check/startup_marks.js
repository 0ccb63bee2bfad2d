// At document start, for the start-up benchmark: when the page's stages happen (page time, ms),
// kept in window.__startupMarks; the gate's title is seen the moment it enters the document.

(function recordStartupMarks() {
  const marks = (window.__startupMarks = { documentStart: performance.now() });
  document.addEventListener('DOMContentLoaded', () => (marks.domContentLoaded = performance.now()), { once: true });
  const seen = new MutationObserver(() => {
    if (marks.frameMounted === undefined && document.querySelector('.app-frame')) marks.frameMounted = performance.now();
    if (!document.querySelector('.gate-title')) return;
    marks.gateTitle = performance.now();
    seen.disconnect();
    // Two frames: the one that lays the gate out, and the one after it has been painted.
    const loadedFaces = () => [...document.fonts].filter((face) => face.status === 'loaded').length;
    marks.facesAtGate = loadedFaces();
    // The first frame's own cost (style, layout and paint of the whole page): from its callbacks
    // to the first task after it.
    requestAnimationFrame(() => {
      marks.firstFrame = performance.now();
      setTimeout(() => (marks.firstFrameDrawn = performance.now()), 0);
      requestAnimationFrame(() => {
        marks.gatePainted = performance.now();
        marks.facesAtPaint = loadedFaces();
      });
    });
  });
  seen.observe(document, { childList: true, subtree: true });
})();
