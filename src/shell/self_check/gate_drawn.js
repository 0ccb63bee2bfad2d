// Whether the gate is on screen (its title laid out and painted), and when the page's stages
// happened, as wall-clock µs: the JSON text of {gateDrawn, …Us}.

/* exported gateDrawn */
async function gateDrawn() {
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const marks = window.__startupMarks || {};
  const end = Date.now() + 30000;
  while (!document.querySelector('.gate-title') && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 5));
  if (marks.gatePainted === undefined) {
    await frames();
    if (marks.gatePainted === undefined) marks.gatePainted = performance.now();
  }
  const wallClock = (ms) => (ms === undefined ? undefined : Math.round((performance.timeOrigin + ms) * 1000));
  const navigation = performance.getEntriesByType('navigation')[0] || {};
  const bundle = performance.getEntriesByType('resource').find((entry) => /\/assets\/index-[^/]*\.js$/.test(entry.name)) || {};
  return JSON.stringify({
    gateDrawn: !!document.querySelector('.gate-title'),
    pageStartUs: wallClock(marks.documentStart),
    bundleFetchedUs: wallClock(bundle.responseEnd),
    domContentLoadedUs: wallClock(marks.domContentLoaded),
    frameMountedUs: wallClock(marks.frameMounted),
    gateTitleUs: wallClock(marks.gateTitle),
    firstFrameUs: wallClock(marks.firstFrame),
    firstFrameDrawnUs: wallClock(marks.firstFrameDrawn),
    gatePaintedUs: wallClock(marks.gatePainted),
    faces: [marks.facesAtGate, marks.facesAtPaint, [...document.fonts].filter((face) => face.status === 'loaded').length],
    navigationResponseUs: wallClock(navigation.responseEnd),
  });
}
