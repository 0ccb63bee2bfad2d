/** The laser and radar drawn behind a running analysis (scan, genre lookup, Spotify import). */
export function AnalysisRadar() {
  return (
    <>
      <div className="analysis-laser" aria-hidden="true" />
      <div className="analysis-radar" aria-hidden="true">
        <i className="analysis-sweep" />
        <i className="analysis-ripple" />
        <i className="analysis-ripple" />
      </div>
    </>
  );
}
