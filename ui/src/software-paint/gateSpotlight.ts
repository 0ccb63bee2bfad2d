import { paintsWithoutGpu } from './switch';

/** Half the spotlight's width (gate.css). */
const spotRadius = 420;
/**
 * Without a GPU each move of the wide spotlight has everything under it painted again, the most
 * costly frame of the gate: there it follows the pointer in steps, at most one each `spotStepMs`,
 * and catches up once the pointer rests. On a glow this faint a step changes the light by a few
 * hundredths at most.
 */
const spotStepMs = 120;

/**
 * The gate's spotlight, centred under the pointer: moved by its transform, or without a GPU placed
 * by its offsets (a changed transform has the boxes around it laid out again, a moved box only
 * itself). `place` takes the element (it starts where the pointer last was), `follow` a point.
 */
export function gateSpotlight() {
  let el: HTMLElement | null = null;
  let at: [number, number] | null = null;
  let drawnAt = 0;
  let later = 0;
  const draw = () => {
    window.clearTimeout(later);
    later = 0;
    if (!el || !at) return;
    if (paintsWithoutGpu()) {
      el.style.left = `${at[0] - spotRadius}px`;
      el.style.top = `${at[1] - spotRadius}px`;
    } else el.style.transform = `translate(${at[0]}px, ${at[1]}px)`;
    drawnAt = performance.now();
  };
  return {
    place(next: HTMLElement | null) {
      el = next;
      draw();
    },
    follow(next: [number, number]) {
      at = next;
      const wait = paintsWithoutGpu() ? drawnAt + spotStepMs - performance.now() : 0;
      if (wait <= 0) draw();
      else if (!later) later = window.setTimeout(draw, wait);
    },
    stop: () => window.clearTimeout(later),
  };
}
