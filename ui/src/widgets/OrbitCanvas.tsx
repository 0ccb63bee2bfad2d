import { useEffect, useRef, type PointerEvent } from 'react';
import { canvasRatio, orbitDrag, orbitHit, orbitNodes, orbitStep, type OrbitNode } from '../lib/motion/orbit';
import { playTone, resumeAudio, usePrefs } from '../stores/prefs';
import { prefersReducedMotion, runFrames } from './motionSwitches';
import { classes } from './useSpringGauge';

type Props = { labels?: readonly string[]; className?: string; height?: number };

const defaultLabels = ['SCAN', 'GENRE', 'TAG', 'SYNC', 'TUNE', 'GROVE'];

function drawNodes(ctx: CanvasRenderingContext2D, nodes: readonly OrbitNode[], width: number, height: number) {
  ctx.clearRect(0, 0, width, height);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(125, 255, 212, 0.12)';
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      const a = nodes[i]!;
      const b = nodes[j]!;
      if (Math.hypot(a.x - b.x, a.y - b.y) >= 110) continue;
      ctx.beginPath();
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
      ctx.stroke();
    }
  }
  ctx.font = '600 8px IBM Plex Mono, monospace';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const node of nodes) {
    const glow = ctx.createRadialGradient(node.x, node.y, 0, node.x, node.y, node.r * 1.6);
    glow.addColorStop(0, `hsla(${node.hue}, 80%, 70%, 0.95)`);
    glow.addColorStop(1, `hsla(${node.hue}, 70%, 45%, 0.15)`);
    ctx.fillStyle = glow;
    ctx.beginPath();
    ctx.arc(node.x, node.y, node.r, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = 'rgba(10, 12, 16, 0.85)';
    ctx.fillText(node.label.slice(0, 5), node.x, node.y);
  }
}

/** A canvas of labelled nodes drifting around the centre; a node can be grabbed and flung. */
export function OrbitCanvas({ labels = defaultLabels, className, height = 180 }: Props) {
  const { prefs } = usePrefs();
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const canvas = useRef<HTMLCanvasElement>(null);
  const nodes = useRef<OrbitNode[]>([]);
  const size = useRef({ width: 0, height });
  const drag = useRef<{ index: number; dx: number; dy: number } | null>(null);
  // The nodes start again when the labels' texts change, not when a new list holds the same ones.
  const labelKey = labels.join('\u0000');
  const latestLabels = useRef(labels);
  latestLabels.current = labels;

  useEffect(() => {
    const el = canvas.current;
    const parent = el?.parentElement;
    const ctx = el?.getContext('2d');
    if (!el || !parent || !ctx) return;
    nodes.current = [];
    const resize = () => {
      const ratio = canvasRatio(window.devicePixelRatio);
      const width = parent.clientWidth;
      size.current = { width, height };
      el.width = Math.floor(width * ratio);
      el.height = Math.floor(height * ratio);
      el.style.width = `${width}px`;
      el.style.height = `${height}px`;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      if (nodes.current.length === 0 && width > 0) nodes.current = orbitNodes(latestLabels.current, width, height);
    };
    resize();
    const observer = new ResizeObserver(resize);
    observer.observe(parent);
    const stop = runFrames((dt) => {
      const { width, height: h } = size.current;
      if (!prefersReducedMotion()) orbitStep(nodes.current, dt, width, h, drag.current?.index ?? -1);
      drawNodes(ctx, nodes.current, width, h);
      return true;
    }, el);
    return () => {
      stop();
      observer.disconnect();
    };
  }, [labelKey, height]);

  const at = (event: PointerEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };
  const onPointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    resumeAudio();
    const p = at(event);
    const index = orbitHit(nodes.current, p.x, p.y);
    if (index < 0) return;
    const node = nodes.current[index]!;
    node.vx = 0;
    node.vy = 0;
    drag.current = { index, dx: p.x - node.x, dy: p.y - node.y };
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic pointer cannot be captured; the drag still works.
    }
    const { sounds, volume } = prefsRef.current;
    if (sounds) playTone(320 + 60 * index, volume * 0.4, 0.6);
  };
  const onPointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    const node = d && nodes.current[d.index];
    if (!d || !node) return;
    const p = at(event);
    orbitDrag(node, p.x - d.dx, p.y - d.dy, size.current.width, size.current.height);
  };
  const release = () => {
    drag.current = null;
  };

  return (
    <div className={classes('orbit-field', className)} style={{ height }}>
      <canvas
        ref={canvas}
        aria-hidden="true"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={release}
        onPointerCancel={release}
      />
      <span className="orbit-field-hint">fling les nœuds</span>
    </div>
  );
}
