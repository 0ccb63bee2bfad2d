/** The 1 px rotating light of a spin-border surface; its level comes from the surface's class. */
export function SpinRim({ className }: { className?: string }) {
  return (
    <i className={className ? `spin-rim ${className}` : 'spin-rim'} aria-hidden="true">
      <i className="spin-rim-light" />
    </i>
  );
}
