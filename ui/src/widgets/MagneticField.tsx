import { useEffect, useRef, type ReactNode } from 'react';
import { magneticAim, magneticStep } from '../lib/motion/orbit';
import { prefersReducedMotion, runFrames } from './motionSwitches';
import { classes } from './useSpringGauge';

type Props = { children: ReactNode; className?: string; strength?: number; radius?: number };

type MagNode = { el: HTMLElement; cx: number; cy: number; x: number; y: number; vx: number; vy: number };

/** A field whose descendants marked `mag-node` lean toward the pointer and spring back when it leaves. */
export function MagneticField({ children, className, strength = 28, radius = 140 }: Props) {
  const field = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = field.current;
    if (!el) return;
    let nodes: MagNode[] = [];
    let pointer: { x: number; y: number } | null = null;
    const measure = () => {
      const box = el.getBoundingClientRect();
      const previous = new Map(nodes.map((n) => [n.el, n]));
      nodes = Array.from(el.querySelectorAll<HTMLElement>('.mag-node')).map((node) => {
        const kept = previous.get(node);
        const r = node.getBoundingClientRect();
        // The rest centre leaves out the node's current offset.
        const x = kept?.x ?? 0;
        const y = kept?.y ?? 0;
        return { el: node, cx: r.left + r.width / 2 - box.left - x, cy: r.top + r.height / 2 - box.top - y, x, y, vx: 0, vy: 0 };
      });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    const reduced = prefersReducedMotion();
    const onMove = (event: PointerEvent) => {
      const box = el.getBoundingClientRect();
      pointer = { x: event.clientX - box.left, y: event.clientY - box.top };
    };
    const onLeave = () => {
      pointer = null;
    };
    el.addEventListener('pointermove', onMove);
    el.addEventListener('pointerleave', onLeave);
    const stop = runFrames((dt) => {
      for (const node of nodes) {
        const aim = pointer && !reduced ? magneticAim(pointer.x - node.cx, pointer.y - node.cy, strength, radius) : { x: 0, y: 0 };
        [node.x, node.vx] = magneticStep(node.x, node.vx, aim.x, dt);
        [node.y, node.vy] = magneticStep(node.y, node.vy, aim.y, dt);
        node.el.style.transform = `translate(${node.x.toFixed(2)}px, ${node.y.toFixed(2)}px)`;
      }
      return true;
    }, el);
    return () => {
      stop();
      observer.disconnect();
      el.removeEventListener('pointermove', onMove);
      el.removeEventListener('pointerleave', onLeave);
    };
  }, [strength, radius]);

  return (
    <div className={classes('magnetic-field', className)} ref={field}>
      {children}
    </div>
  );
}
