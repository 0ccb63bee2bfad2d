// Progress reports reduced to one per animation frame; long texts joined in slices.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterNextFrame, collectInSlices, latestPerFrame, runInSlices } from './frames';

describe('latestPerFrame', () => {
  const frames: FrameRequestCallback[] = [];
  const runFrame = () => frames.splice(0).forEach((cb) => cb(0));
  const setup = () => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => void frames.splice(id - 1, 1));
    const seen: (number | null)[] = [];
    return { seen, reports: latestPerFrame<number | null>((v) => seen.push(v)) };
  };
  afterEach(() => {
    frames.length = 0;
    vi.restoreAllMocks();
  });

  it('hands on only the latest report of a frame, one frame asked at a time', () => {
    const { seen, reports } = setup();
    for (let i = 1; i <= 500; i++) reports.push(i);
    expect(frames).toHaveLength(1);
    runFrame();
    reports.push(501);
    runFrame();
    expect(seen).toEqual([500, 501]);
  });

  it('drops what is pending when a value is set at once', () => {
    const { seen, reports } = setup();
    reports.push(7);
    reports.set(null);
    runFrame();
    expect(seen).toEqual([null]);
    reports.push(8);
    reports.cancel();
    runFrame();
    expect(seen).toEqual([null]);
  });
});

describe('collectInSlices', () => {
  it('gathers every piece in sequence and lets waiting work run between slices', async () => {
    const order: string[] = [];
    function* pieces() {
      for (let i = 0; i < 4; i++) {
        order.push(`piece ${i}`);
        if (i === 0) setTimeout(() => order.push('timer'), 0);
        yield String(i);
      }
    }
    // A slice budget of no time: the loop is given back after every piece.
    expect(await collectInSlices(pieces(), -1)).toEqual(['0', '1', '2', '3']);
    expect(order.indexOf('timer')).toBeGreaterThan(0);
    expect(order.indexOf('timer')).toBeLessThan(order.length - 1);
  });
});

describe('runInSlices', () => {
  it('starts in a later task, lets waiting work run between slices, and gives the result', async () => {
    const order: string[] = [];
    function* steps() {
      order.push('first step');
      yield;
      order.push('second step');
      return 42;
    }
    setTimeout(() => order.push('timer'), 0);
    const running = runInSlices(steps(), -1);
    order.push('called');
    expect(await running).toBe(42);
    expect(order).toEqual(['called', 'timer', 'first step', 'second step']);
  });
});

describe('afterNextFrame', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('resolves in the task after the next frame, or after its limit where no frame comes', async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
    let drawn = false;
    void afterNextFrame(50).then(() => (drawn = true));
    await vi.advanceTimersByTimeAsync(30);
    expect(drawn).toBe(false);
    frames.shift()!(0);
    expect(drawn).toBe(false); // not inside the frame: the page paints first
    await vi.advanceTimersByTimeAsync(0);
    expect(drawn).toBe(true);

    // A hidden window draws no frame: the wait ends at its limit.
    let waited = false;
    void afterNextFrame(50).then(() => (waited = true));
    await vi.advanceTimersByTimeAsync(49);
    expect(waited).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(waited).toBe(true);
  });
});
