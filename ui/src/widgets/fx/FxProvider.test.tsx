// Toasts (cap, timers, sound without cards, click, drag, fling), the flash, the press feedback
// and the drawn cursor under reduced motion.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultPrefs, type Prefs } from '../../lib/prefs';



const sounds = vi.hoisted(() => ({ played: [] as Array<[string, number]> }));
vi.mock('../../stores/sounds', () => ({
  playPoc: (kind: string, volume: number) => sounds.played.push([kind, volume]),
  playTone: () => {},
  resumeAudio: () => {},
}));

const prefsNow = vi.hoisted(() => ({ value: null as Prefs | null }));
vi.mock('../../stores/prefs', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../stores/prefs')>();
  return { ...real, usePrefs: () => ({ ...real.usePrefs(), prefs: prefsNow.value ?? real.defaultPrefs }) };
});

const { FxProvider, useFx } = await import('./FxProvider');

let fx: ReturnType<typeof useFx>;
function Probe() {
  fx = useFx();
  return <button className="probe">Presser</button>;
}

let root: Root;
let container: HTMLElement;

function mount(prefs: Partial<Prefs> = {}, child: ReactNode = <Probe />) {
  prefsNow.value = { ...defaultPrefs, ...prefs };
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root.render(<FxProvider>{child}</FxProvider>));
}

const cards = () => [...container.querySelectorAll<HTMLElement>('.toast')];
const titles = () => cards().map((c) => c.querySelector('.toast-title')!.textContent);
const toast = (title: string) => act(() => fx.toast({ kind: 'ok', title }));

function pointer(el: Element, type: string, x: number, y: number, extra: PointerEventInit = {}) {
  const Ctor = (window.PointerEvent ?? MouseEvent) as typeof MouseEvent;
  const event = new Ctor(type, { bubbles: true, clientX: x, clientY: y, button: 0, ...extra });
  Object.defineProperty(event, 'pointerId', { value: 1 });
  act(() => void el.dispatchEvent(event));
}

beforeEach(() => {
  vi.useFakeTimers();
  sounds.played = [];
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

describe('toasts', () => {
  it('keeps the four newest; the four keep their own timers', () => {
    mount({ toastMs: 5000 });
    toast('1');
    act(() => vi.advanceTimersByTime(1000));
    for (const t of ['2', '3', '4']) toast(t);
    act(() => vi.advanceTimersByTime(1000));
    toast('5');
    expect(titles()).toEqual(['2', '3', '4', '5']);
    act(() => vi.advanceTimersByTime(4000));
    expect(titles()).toEqual(['5']);
    act(() => vi.advanceTimersByTime(1000));
    expect(titles()).toEqual([]);
  });

  it('sounds even when cards are off, and shows nothing then', () => {
    mount({ toasts: false, volume: 0.5 });
    toast('caché');
    expect(sounds.played).toEqual([['ok', 0.5]]);
    expect(container.querySelector('.toast-stack')).toBeNull();
  });

  it('stays silent with sounds off and lives in a polite live region', () => {
    mount({ sounds: false });
    toast('muet');
    expect(sounds.played).toEqual([]);
    const stack = container.querySelector('.toast-stack')!;
    expect([stack.getAttribute('role'), stack.getAttribute('aria-live')]).toEqual(['status', 'polite']);
    expect(cards()[0].dataset.kind).toBe('ok');
  });

  it('dismisses at once on a press and release without moving beyond 8 px', () => {
    mount();
    toast('clic');
    const [card] = cards();
    pointer(card, 'pointerdown', 100, 100);
    pointer(card, 'pointermove', 105, 105);
    pointer(card, 'pointerup', 105, 105);
    expect(titles()).toEqual([]);
  });

  it('leaves a slowly dragged card where it was dropped, then dismisses it after at most 8 s', () => {
    mount({ toastMs: 20000 });
    toast('posé');
    const [card] = cards();
    pointer(card, 'pointerdown', 100, 100);
    act(() => vi.advanceTimersByTime(100));
    pointer(card, 'pointermove', 130, 100);
    act(() => vi.advanceTimersByTime(100));
    pointer(card, 'pointermove', 160, 90);
    pointer(card, 'pointerup', 160, 90);
    expect(card.classList.contains('is-free')).toBe(true);
    expect(card.classList.contains('is-flying')).toBe(false);
    expect([card.style.left, card.style.top]).toEqual(['60px', '-10px']);
    act(() => vi.advanceTimersByTime(7999));
    expect(titles()).toEqual(['posé']);
    act(() => vi.advanceTimersByTime(1));
    expect(titles()).toEqual([]);
  });

  it('throws away a card flicked at 1,100 px/s or more, gone 480 ms after release', () => {
    mount();
    toast('jeté');
    const [card] = cards();
    pointer(card, 'pointerdown', 100, 100);
    act(() => vi.advanceTimersByTime(10));
    pointer(card, 'pointermove', 120, 100);
    pointer(card, 'pointerup', 120, 100);
    expect(card.classList.contains('is-flying')).toBe(true);
    expect(card.style.getPropertyValue('--fling-rot')).toBe('48deg');
    act(() => vi.advanceTimersByTime(479));
    expect(titles()).toEqual(['jeté']);
    act(() => vi.advanceTimersByTime(1));
    expect(titles()).toEqual([]);
  });

  it('ignores presses of other buttons than the primary one', () => {
    mount();
    toast('droit');
    const [card] = cards();
    pointer(card, 'pointerdown', 100, 100, { button: 2 });
    pointer(card, 'pointerup', 100, 100, { button: 2 });
    expect(titles()).toEqual(['droit']);
  });
});

describe('flash and presses', () => {
  it('flashes for 520 ms with particles on and not at all without', () => {
    mount();
    act(() => fx.flash());
    expect(container.querySelector('.fx-flash')!.classList.contains('is-on')).toBe(true);
    act(() => vi.advanceTimersByTime(520));
    expect(container.querySelector('.fx-flash')!.classList.contains('is-on')).toBe(false);
    act(() => root.unmount());
    container.remove();
    mount({ particles: false });
    act(() => fx.flash());
    expect(container.querySelector('.fx-flash')!.classList.contains('is-on')).toBe(false);
  });

  it.each([
    ['particles on: acting state and a ripple', true, 1],
    ['particles off: the acting state still plays', false, 0],
  ])('%s', (_, particles, rippleCount) => {
    mount({ particles });
    const button = container.querySelector('.probe')!;
    pointer(button, 'pointerdown', 40, 50);
    expect(button.classList.contains('is-acting')).toBe(true);
    expect(container.querySelectorAll('.fx-ripple').length).toBe(rippleCount);
    act(() => vi.advanceTimersByTime(580));
    expect(button.classList.contains('is-acting')).toBe(false);
    expect(container.querySelectorAll('.fx-ripple').length).toBe(0);
  });

  it('gives a button inside a toast no acting state and no ripple', () => {
    mount({}, <Probe />);
    act(() => fx.toast({ kind: 'warn', title: 'x' }));
    const inside = document.createElement('button');
    cards()[0].appendChild(inside);
    pointer(inside, 'pointerdown', 10, 10);
    expect(inside.classList.contains('is-acting')).toBe(false);
    expect(container.querySelectorAll('.fx-ripple').length).toBe(0);
  });
});

describe('the drawn cursor', () => {
  const matchMedia = (reduce: boolean) =>
    vi.fn((query: string) => ({ matches: reduce && query.includes('reduce'), addEventListener() {}, removeEventListener() {} }));

  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).matchMedia;
  });

  it.each([
    ['is drawn and animated', false, ''],
    ['is hidden with no loop under reduced motion', true, 'none'],
  ])('%s', (_, reduce, display) => {
    (window as unknown as Record<string, unknown>).matchMedia = matchMedia(reduce);
    const frames = vi.spyOn(window, 'requestAnimationFrame');
    mount();
    const ring = container.querySelector<HTMLElement>('.fx-cursor-ring')!;
    expect(ring.style.display).toBe(display);
    expect(ring.getAttribute('aria-hidden')).toBe('true');
    expect(frames.mock.calls.length > 0).toBe(!reduce);
    frames.mockRestore();
  });

  it('stops its loop while the page is hidden or the cursor at rest, and starts again', () => {
    (window as unknown as Record<string, unknown>).matchMedia = matchMedia(false);
    const frames: FrameRequestCallback[] = [];
    const ask = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    mount();
    const run = () => act(() => frames.splice(0).forEach((cb) => cb(0)));
    const moveTo = (x: number, y: number) =>
      act(() => void window.dispatchEvent(new MouseEvent('pointermove', { clientX: x, clientY: y })));
    moveTo(10, 10);
    run();
    expect(frames).toHaveLength(1);
    hidden = true;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    run();
    expect(frames).toHaveLength(0);
    hidden = false;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(frames).toHaveLength(1);
    // At rest on the pointer the loop waits; the next move wakes it.
    for (let i = 0; i < 400 && frames.length; i++) run();
    expect(frames).toHaveLength(0);
    moveTo(300, 200);
    expect(frames).toHaveLength(1);
    ask.mockRestore();
    delete (document as unknown as Record<string, unknown>).hidden;
  });

  it('is not there with the cursor preference off', () => {
    mount({ cursor: false });
    expect(container.querySelector('.fx-cursor-ring')).toBeNull();
  });
});
