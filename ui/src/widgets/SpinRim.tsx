// The ring is cut into four straight edges and four corners, each holding its own copy of the light
// turned about the surface's centre: an edge only clips its copy to a 1 px strip, and only the small
// corners are masked, so the compositor never draws a surface-sized masked layer on each frame.
const pieces = ['top', 'right', 'bottom', 'left', 'top-left', 'top-right', 'bottom-right', 'bottom-left'];

/** The 1 px rotating light of a spin-border surface; its level comes from the surface's class. */
export function SpinRim({ className }: { className?: string }) {
  return (
    <i className={className ? `spin-rim ${className}` : 'spin-rim'} aria-hidden="true">
      {pieces.map((piece) => (
        <i key={piece} className={`spin-rim-piece is-${piece}`}>
          <i className="spin-rim-light" />
        </i>
      ))}
    </i>
  );
}
