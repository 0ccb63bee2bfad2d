// While a list scrolls, the page's decorative loops hold still and what scrolls into view shows
// at once: the root carries data-scrolling="on" until 200 ms after the last scroll event, and the
// style sheet pauses the rotating lights under it. Software-rendered views (no GPU, as under Xvfb
// or headless) redraw a whole panel for each step of a rotating rim.

const quietMs = 200;
let timer: ReturnType<typeof setTimeout> | undefined;

export function noteScroll(): void {
  const root = document.documentElement;
  if (root.dataset.scrolling !== 'on') root.dataset.scrolling = 'on';
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = undefined;
    delete root.dataset.scrolling;
  }, quietMs);
}

export const isScrolling = (): boolean =>
  typeof document !== 'undefined' && document.documentElement.dataset.scrolling === 'on';
