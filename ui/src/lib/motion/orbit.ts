// The orbit canvas's nodes: pulled to the centre, bouncing off the walls and each other.

export type OrbitNode = { x: number; y: number; vx: number; vy: number; r: number; hue: number; label: string };

/** Device pixels per layout pixel for the widgets' canvases: never more than 2. */
export const canvasRatio = (devicePixelRatio: number) => Math.min(2, devicePixelRatio > 0 ? devicePixelRatio : 1);

/** The nodes at rest on an ellipse around the centre of a W × H canvas. */
export function orbitNodes(labels: readonly string[], width: number, height: number): OrbitNode[] {
  const n = labels.length;
  return labels.map((label, i) => {
    const angle = (i / n) * 2 * Math.PI;
    return {
      x: width / 2 + Math.cos(angle) * 0.22 * width,
      y: height / 2 + Math.sin(angle) * 0.28 * height,
      vx: 0,
      vy: 0,
      r: 16 + (i % 3) * 3,
      hue: (i * 47) % 360,
      label,
    };
  });
}

/** One frame of motion, in place; `dragged` is the index of the node held by the pointer, or -1. */
export function orbitStep(nodes: OrbitNode[], dt: number, width: number, height: number, dragged: number): void {
  const step = Math.min(0.033, Math.max(0, dt));
  const cx = width / 2;
  const cy = height / 2;
  nodes.forEach((node, i) => {
    if (i === dragged) return;
    node.vx = (node.vx + (cx - node.x) * 1.8 * step) * 0.985;
    node.vy = (node.vy + (cy - node.y) * 1.8 * step) * 0.985;
    node.x += node.vx * step * 60;
    node.y += node.vy * step * 60;
    if (node.x < node.r) [node.x, node.vx] = [node.r, -0.55 * node.vx];
    else if (node.x > width - node.r) [node.x, node.vx] = [width - node.r, -0.55 * node.vx];
    if (node.y < node.r) [node.y, node.vy] = [node.r, -0.55 * node.vy];
    else if (node.y > height - node.r) [node.y, node.vy] = [height - node.r, -0.55 * node.vy];
  });
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      const a = nodes[i]!;
      const b = nodes[j]!;
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const distance = Math.hypot(dx, dy) || 0.001;
      const overlap = a.r + b.r + 4 - distance;
      if (overlap <= 0) continue;
      const px = (dx / distance) * overlap * 0.5;
      const py = (dy / distance) * overlap * 0.5;
      a.x -= px;
      a.y -= py;
      b.x += px;
      b.y += py;
      a.vx -= px * 0.4;
      a.vy -= py * 0.4;
      b.vx += px * 0.4;
      b.vy += py * 0.4;
    }
  }
}

/** The topmost node whose centre lies within its radius plus 6 px of the point, or -1. */
export function orbitHit(nodes: readonly OrbitNode[], x: number, y: number): number {
  for (let i = nodes.length - 1; i >= 0; i--) {
    const node = nodes[i]!;
    if (Math.hypot(x - node.x, y - node.y) <= node.r + 6) return i;
  }
  return -1;
}

/** Moves a dragged node to the pointer (less the press offset), r px inside the canvas; a fling keeps its speed. */
export function orbitDrag(node: OrbitNode, x: number, y: number, width: number, height: number): void {
  const nx = Math.min(width - node.r, Math.max(node.r, x));
  const ny = Math.min(height - node.r, Math.max(node.r, y));
  node.vx = 0.35 * (nx - node.x);
  node.vy = 0.35 * (ny - node.y);
  node.x = nx;
  node.y = ny;
}

/** A magnetic node's aimed offset toward a pointer at (dx, dy) from its rest centre. */
export function magneticAim(dx: number, dy: number, strength: number, radius: number): { x: number; y: number } {
  const d = Math.hypot(dx, dy);
  if (d >= radius || d === 0) return { x: 0, y: 0 };
  const pull = strength * (1 - d / radius) ** 2;
  return { x: (dx / d) * pull, y: (dy / d) * pull };
}

/** One frame of the magnetic spring on one axis. */
export function magneticStep(offset: number, velocity: number, aim: number, dt: number): [number, number] {
  const step = Math.min(0.033, Math.max(0, dt));
  const v = velocity + ((aim - offset) * 38 - velocity * 10) * step;
  return [offset + v * step, v];
}
