// The widgets' rendered rules: list windows, timelines, stored toggles, placeholders, tooltips and gauges at rest.
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { CSSProperties } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AuraAvatar } from './AuraAvatar';
import { CoverageRing } from './CoverageRing';
import { CyberBar } from './CyberBar';
import { CyberFloor } from './CyberFloor';
import { DetectionTimeline } from './DetectionTimeline';
import { HistoryCard } from './HistoryCard';
import { PageSkeleton, useDelayedSkeleton } from './PageSkeleton';
import { PixelRunway } from './PixelRunway';
import { PushEqualizer } from './PushEqualizer';
import { PushFillBar } from './PushFillBar';
import { SpotifyAvatar } from './SpotifyAvatar';
import { Tooltip } from './Tooltip';
import { Typewriter } from './Typewriter';
import { useAfterFirstPaint } from './useAfterFirstPaint';
import { usePersistedToggle } from './usePersistedToggle';
import { VirtualList } from './VirtualList';

function reducedMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: reduce && query.includes('reduce'),
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
});

describe('VirtualList', () => {
  const list = (count: number) => Array.from({ length: count }, (_, i) => i);
  const renderList = (count: number) =>
    render(<VirtualList items={list(count)} itemKey={(i) => i} renderItem={(i) => <span>ligne {i}</span>} />);

  it('renders every row of a list at the threshold', () => {
    renderList(28);
    expect(screen.getAllByRole('listitem')).toHaveLength(28);
  });

  it('renders only the window and its overscan past the threshold, following the scroll', () => {
    renderList(29);
    // Unmeasured (jsdom has no layout): 400 px / 84 px → 5 rows, plus 8 below.
    expect(screen.getAllByRole('listitem')).toHaveLength(21);
    cleanup();
    renderList(50_000);
    const box = screen.getByRole('list');
    box.scrollTop = 84 * 1000;
    fireEvent.scroll(box);
    const rows = screen.getAllByRole('listitem');
    expect(rows).toHaveLength(5 + 16);
    expect(rows[0]).toHaveProperty('textContent', 'ligne 992');
    expect(rows[0]!.style.top).toBe(`${992 * 84}px`);
  });

  it('draws its first rows down the height its style gives, then follows the height its box is laid out at', () => {
    // Rows of 84 px and 16 of overscan: a box the style makes 1,000 px high has 12 rows on screen.
    const cases: [string, CSSProperties | undefined, number][] = [
      ['a greatest height', { maxHeight: 1000 }, 12 + 16],
      ['a height', { height: 600 }, 8 + 16],
      ['a height the style leaves to the page (400 px assumed)', { maxHeight: '50vh' }, 5 + 16],
      ['no style (400 px assumed)', undefined, 5 + 16],
    ];
    for (const [name, style, rows] of cases) {
      render(<VirtualList items={list(500)} style={style} itemKey={(i) => i} renderItem={(i) => <span>ligne {i}</span>} />);
      expect([name, screen.getAllByRole('listitem').length]).toEqual([name, rows]);
      cleanup();
    }
    let told: (() => void) | undefined;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          told = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    render(<VirtualList items={list(500)} style={{ maxHeight: 1000 }} itemKey={(i) => i} renderItem={(i) => <span>ligne {i}</span>} />);
    Object.defineProperty(screen.getByRole('list'), 'clientHeight', { configurable: true, value: 168 });
    act(() => told!());
    expect(screen.getAllByRole('listitem')).toHaveLength(2 + 16);
  });

  it('marks the rows a scroll brings in, quiets the page while it scrolls, and mounts their gauges full', () => {
    vi.useFakeTimers();
    render(
      <VirtualList
        items={list(200)}
        itemKey={(i) => i}
        renderItem={(i) => <PushFillBar value={40} className={`bar-${i}`} />}
      />,
    );
    const tops = (late: boolean) =>
      screen
        .getAllByRole('listitem')
        .filter((row) => row.classList.contains('is-late') === late)
        .map((row) => row.style.top);
    const before = tops(false);
    expect(tops(true)).toEqual([]);
    const box = screen.getByRole('list');
    box.scrollTop = 84 * 20;
    fireEvent.scroll(box);
    expect(document.documentElement.dataset.scrolling).toBe('on');
    // The rows on screen before the scroll keep their entrance; the ones it brought have none.
    const brought = tops(true);
    expect(brought.length).toBeGreaterThan(5);
    expect(brought.filter((top) => before.includes(top))).toEqual([]);
    expect(tops(false).every((top) => before.includes(top))).toBe(true);
    const fill = (i: number) => document.querySelector<HTMLElement>(`.bar-${i} .push-fill-inner`)!.style.width;
    expect(fill(30)).toBe('40%');
    act(() => void vi.advanceTimersByTime(250));
    expect(document.documentElement.dataset.scrolling).toBeUndefined();
  });
});

describe('DetectionTimeline', () => {
  const events = [1, 2, 3, 4, 5, 6, 7].map((n) => ({ at: n, percent: 10 * n, delta: n === 7 ? 0 : n - 3, reason: `étape ${n}` }));

  it('shows the five newest events first and writes deltas with their sign', () => {
    render(<DetectionTimeline events={events} collapsible={false} />);
    const rows = screen.getAllByRole('listitem').map((row) => row.textContent);
    expect(rows).toEqual(['=%étape 770%', '+3%étape 660%', '+2%étape 550%', '+1%étape 440%', '=%étape 330%']);
    expect(screen.getByLabelText('Historique d’amélioration')).toBeTruthy();
  });

  it('starts collapsed with a summary and remembers being opened', () => {
    render(<DetectionTimeline events={events.slice(0, 2)} />);
    const head = screen.getByRole('button');
    expect(head.getAttribute('aria-expanded')).toBe('false');
    expect(head.textContent).toBe('▸Amélioration détection-1% étape 2 20%Déplier');
    fireEvent.click(head);
    expect(head.getAttribute('aria-expanded')).toBe('true');
    expect(head.textContent).toBe('▾Amélioration détectionRéduire');
    expect(localStorage.getItem('tunegrove.ui.detectionTimeline.collapsed')).toBe('0');
  });

  it('shows nothing without events', () => {
    const { container } = render(<DetectionTimeline events={[]} />);
    expect(container.innerHTML).toBe('');
  });
});

describe('HistoryCard', () => {
  it.each([
    ['the card body', (card: HTMLElement) => card.querySelector('.history-stats')!, 'open'],
    ['its open button', () => screen.getByRole('button', { name: 'Rouvrir' }), 'open'],
    ['its forget button', () => screen.getByRole('button', { name: 'Retirer' }), 'forget'],
    ['its gauge', (card: HTMLElement) => card.querySelector('.cyber-bar')!, null],
    ['its genre chips', () => screen.getByText('Rock'), null],
  ] as const)('a click on %s runs %s', (_, target, expected) => {
    const ran: string[] = [];
    render(
      <HistoryCard
        label="Musique"
        name="Musique"
        sub="/home/ana/Musique"
        badges={['Ouverte', 'Copier']}
        gauge={<CyberBar value={40} label="Tri auto" goal="" ariaLabel="Tri" />}
        figures={[['Titres', 3]]}
        open={{ label: 'Rouvrir', title: '' }}
        forget={{ label: 'Retirer', title: '' }}
        active
        index={2}
        onOpen={() => ran.push('open')}
        onForget={() => ran.push('forget')}
      >
        <div className="history-genres">
          <span className="chip">Rock</span>
        </div>
      </HistoryCard>,
    );
    const card = screen.getByRole('article', { name: 'Musique' });
    fireEvent.click(target(card));
    expect(ran).toEqual(expected ? [expected] : []);
    expect(card.className).toContain('is-active');
  });
});

describe('useAfterFirstPaint', () => {
  it('turns true only once a whole frame has been drawn, and never after unmounting', () => {
    vi.useFakeTimers();
    const hook = renderHook(() => useAfterFirstPaint());
    expect(hook.result.current).toBe(false);
    act(() => void vi.advanceTimersToNextFrame());
    expect(hook.result.current).toBe(false);
    act(() => void vi.advanceTimersToNextFrame());
    expect(hook.result.current).toBe(true);

    const gone = renderHook(() => useAfterFirstPaint());
    act(() => void vi.advanceTimersToNextFrame());
    gone.unmount();
    expect(vi.getTimerCount()).toBe(0);
    vi.useRealTimers();
  });
});

describe('usePersistedToggle', () => {
  it.each([
    { stored: '1', fallback: false, value: true },
    { stored: '0', fallback: true, value: false },
    { stored: 'yes', fallback: true, value: true },
    { stored: 'true', fallback: false, value: false },
    { stored: null, fallback: false, value: false },
  ])('stored $stored with default $fallback reads $value', ({ stored, fallback, value }) => {
    if (stored !== null) localStorage.setItem('k', stored);
    const { result } = renderHook(() => usePersistedToggle('k', fallback));
    expect(result.current[0]).toBe(value);
    act(() => result.current[1]());
    expect(result.current[0]).toBe(!value);
    expect(localStorage.getItem('k')).toBe(value ? '0' : '1');
  });
});

describe('placeholders', () => {
  it('announces a busy status with its label', () => {
    render(<PageSkeleton label="Chargement Spotify" />);
    const status = screen.getByRole('status');
    expect(status.getAttribute('aria-busy')).toBe('true');
    expect(status.getAttribute('aria-label')).toBe('Chargement Spotify');
  });

  it.each([
    { ms: 0, reduce: false, atMount: false, later: false },
    { ms: 220, reduce: true, atMount: false, later: false },
    { ms: 220, reduce: false, atMount: true, later: false },
  ])('delayed for $ms ms (reduced motion $reduce): $atMount then $later', ({ ms, reduce, atMount, later }) => {
    vi.useFakeTimers();
    reducedMotion(reduce);
    const { result } = renderHook(() => useDelayedSkeleton(ms));
    expect(result.current).toBe(atMount);
    act(() => vi.advanceTimersByTime(ms + 1));
    expect(result.current).toBe(later);
  });
});

describe('Tooltip', () => {
  it('opens on hover at the end of the body and closes on any scroll', () => {
    render(
      <div>
        <button type="button">
          Aide
          <Tooltip text="Explication" side="bottom" />
        </button>
      </div>,
    );
    const trigger = screen.getByRole('button');
    fireEvent.pointerEnter(trigger);
    const tip = screen.getByRole('tooltip');
    expect(tip.textContent).toBe('Explication');
    expect(tip.parentElement).toBe(document.body);
    expect(trigger.getAttribute('aria-describedby')).toBe(tip.id);
    expect(tip.style.left).toBe('16px');
    fireEvent.scroll(document.body);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});

describe('gauges and motion under reduced motion', () => {
  it('shows a bar value rounded, its level and swallows the click of a card around it', () => {
    reducedMotion(true);
    const opened = vi.fn();
    render(
      <div onClick={opened}>
        <CyberBar value={42.6} label="Couverture" ariaLabel="Couverture" />
      </div>,
    );
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe('43');
    expect(bar.textContent).toContain('43%');
    expect(bar.className).toContain('is-mid');
    fireEvent.click(bar);
    expect(opened).not.toHaveBeenCalled();
  });

  it('draws the ring with its loss arc only when there is a loss', () => {
    reducedMotion(true);
    const { container } = render(
      <>
        <CoverageRing percent={90} lossPercent={20} />
        <CoverageRing percent={90} />
      </>,
    );
    const [withLoss, without] = Array.from(container.querySelectorAll<HTMLElement>('.coverage-ring'));
    expect(withLoss!.dataset.loss).toBe('10.00');
    expect(withLoss!.querySelector<SVGElement>('.coverage-ring-loss')!.style.display).toBe('');
    expect(without!.querySelector<SVGElement>('.coverage-ring-loss')!.style.display).toBe('none');
  });

  it.each([
    ['a loss that comes', 0, 30, '', 30],
    ['a loss that goes', 30, 0, 'none', 0],
    ['a loss beyond what the share leaves', 0, 60, '', 50],
  ])('redraws the loss arc for %s while the share stays', (_, before, after, display, drawnLoss) => {
    reducedMotion(true);
    const ring = (loss: number) => <CoverageRing percent={50} lossPercent={loss} />;
    const { container, rerender } = render(ring(before));
    rerender(ring(after));
    const arc = container.querySelector<SVGElement>('.coverage-ring-loss')!;
    expect(arc.style.display).toBe(display);
    const length = Number(arc.getAttribute('stroke-dasharray')!.split(' ')[0]);
    expect(length).toBeCloseTo((drawnLoss / 100) * 2 * Math.PI * 30, 5);
  });

  it('types by the clock: a late tick shows every letter due by then, the rest keeping its room', () => {
    reducedMotion(false);
    vi.useFakeTimers();
    let now = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const { container } = render(<Typewriter text="Bonjour" />);
    const shown = () => container.querySelectorAll('p > span')[1]!.textContent;
    // A busy page: the first tick comes 90 ms late, when five letters are due.
    now += 90;
    act(() => vi.advanceTimersByTime(18));
    expect(shown()).toBe('Bonjo');
    expect(container.querySelector('.type-rest')!.textContent).toBe('ur');
    now += 1000;
    act(() => vi.advanceTimersByTime(18));
    expect(shown()).toBe('Bonjour');
    expect(container.querySelector('.type-rest')!.textContent).toBe('');
  });

  it('types the whole text at once and keeps the equaliser and runway still', () => {
    reducedMotion(true);
    // A 2D context that records the bars drawn (the test page has no canvas drawing of its own).
    const bars: number[] = [];
    const context = new Proxy({} as CanvasRenderingContext2D, {
      get: (_, name) => (name === 'roundRect' ? (...args: number[]) => bars.push(args[3]!) : name === 'createLinearGradient' ? () => ({ addColorStop() {} }) : () => {}),
      set: () => true,
    });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(520);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(110);
    render(
      <>
        <Typewriter text="Bonjour" />
        <PushEqualizer bars={80} label="Égaliseur triage" hint={false} />
        <PixelRunway percent={50} />
      </>,
    );
    expect(screen.getAllByText('Bonjour')).toHaveLength(2);
    const eq = screen.getByRole('img', { name: 'Égaliseur triage' });
    expect(eq.querySelector('canvas')!.getAttribute('aria-hidden')).toBe('true');
    // Drawn once at most 64 bars, and no more while they stand still.
    expect(bars).toHaveLength(64);
    expect(document.querySelector('.term-pixel')!.getAttribute('title')).toBe('50%');
  });

  // Where the window draws without a GPU, the loops a widget draws itself hold still, as the style
  // sheet's do; with a GPU they move.
  it.each([
    ['the avatar', () => <AuraAvatar name="Léa" color="#7B93D4" size={34} compact interactive={false} />],
    ['the equaliser', () => <PushEqualizer bars={5} hint={false} label="Mini égaliseur" />],
    ['the floor', () => <CyberFloor />],
  ])('%s held still without a GPU draws its first picture and no other, where moving it draws on', (_, widget) => {
    reducedMotion(false);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      // A 2D context that counts what is drawn with it.
      let drawn = 0;
      const context = new Proxy({} as CanvasRenderingContext2D, {
        get: (_, name) =>
          String(name).startsWith('create') ? () => ({ addColorStop() {} }) : name === 'measureText' ? () => ({ width: 8 }) : () => void drawn++,
        set: () => true,
      });
      vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never);
      vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(40);
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(20);
      // Laid out, as on a page (the test page lays nothing out).
      vi.spyOn(HTMLElement.prototype, 'offsetParent', 'get').mockReturnValue(document.body);
      const drawsOver = (withoutGpu: boolean) => {
        if (withoutGpu) document.documentElement.setAttribute('data-paint', 'software');
        else document.documentElement.removeAttribute('data-paint');
        const { unmount } = render(widget());
        act(() => void vi.advanceTimersByTime(100));
        const first = drawn;
        act(() => void vi.advanceTimersByTime(2000));
        unmount();
        return { first, later: drawn - first };
      };
      const held = drawsOver(true);
      drawn = 0;
      const moving = drawsOver(false);
      expect(held.first).toBeGreaterThan(0);
      expect(held.later).toBe(0);
      expect(moving.later).toBeGreaterThan(0);
    } finally {
      document.documentElement.removeAttribute('data-paint');
      vi.useRealTimers();
    }
  });

  it('labels the avatar and leaves its text out when a picture is given', () => {
    reducedMotion(true);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    render(
      <>
        <AuraAvatar name="Camille Roux" color="#7B93D4" size={52} compact />
        <AuraAvatar name="Léa" color="#7B93D4" pictureUrl="/x.png" />
      </>,
    );
    expect(screen.getByRole('img', { name: 'Avatar de Camille Roux' }).textContent).toBe('CR');
    expect(screen.getByRole('img', { name: 'Avatar de Léa' }).textContent).toBe('bouge le curseur');
  });
});

describe('a picture that cannot load', () => {
  it('the Spotify avatar falls back to the sphere and the first letter, never a broken image', () => {
    render(<SpotifyAvatar name="  ana" pictureUrl="https://i.scdn.co/image/gone" size={32} />);
    const picture = document.querySelector('img')!;
    expect(picture.getAttribute('src')).toBe('https://i.scdn.co/image/gone');
    fireEvent.error(picture);
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('.spotify-avatar')!.textContent).toBe('a');
  });

  it.each([
    ['no picture', null, '?'],
    ['a blank address', '  ', '?'],
  ])('the Spotify avatar with %s shows the sphere', (_, url, letter) => {
    render(<SpotifyAvatar name="" pictureUrl={url} />);
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('.spotify-avatar')!.textContent).toBe(letter);
  });

  it('the aura avatar shows its letters again', () => {
    reducedMotion(true);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const made: Array<{ onerror: (() => void) | null }> = [];
    vi.stubGlobal(
      'Image',
      class {
        onload: (() => void) | null = null;
        onerror: (() => void) | null = null;
        src = '';
        constructor() {
          made.push(this);
        }
      },
    );
    render(<AuraAvatar name="DJ" color="#7B93D4" size={40} pictureUrl="https://i.scdn.co/image/gone" compact />);
    expect(screen.getByRole('img', { name: 'Avatar de DJ' }).textContent).toBe('');
    act(() => made[0]!.onerror!());
    expect(screen.getByRole('img', { name: 'Avatar de DJ' }).textContent).toBe('DJ');
  });
});
