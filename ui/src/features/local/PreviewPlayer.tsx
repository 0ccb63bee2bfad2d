import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { loadTrackCover } from '../../api/library';
import { artistLabel, trackName } from '../../lib/localPlan';
import { defaultMusicVolume, formatClock, muteStep, roundVolume, stepTrack } from '../../lib/player';
import { displayPath } from '../../lib/paths';
import { usePrefs } from '../../stores/prefs';
import { playPreview, previewAudio, previewPath } from '../../stores/previewAudio';
import { CoverSkeleton } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { useShownPart } from './LocalScreenContext';
import { Overlay, typingIn } from './Overlay';

const unreadable = 'Impossible de lire ce titre.';
const dash = '—';
const bars = 12;

/** "Preview live": one scanned track through the page's shared audio element. */
export function PreviewPlayer() {
  const { track, queue, onClose, onChange } = useShownPart('player');
  const fx = useFx();
  const { prefs, patch } = usePrefs();
  const audio = previewAudio();
  const [playing, setPlaying] = useState(() => !audio.paused);
  const [position, setPosition] = useState(() => audio.currentTime || 0);
  const [elementDuration, setElementDuration] = useState<number | null>(() =>
    Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : null,
  );
  const [cover, setCover] = useState<string | null>(null);
  const [coverLoading, setCoverLoading] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const lastVolume = useRef(prefs.musicVolume > 0 ? prefs.musicVolume : defaultMusicVolume);
  const volume = prefs.musicVolume;
  const duration = elementDuration ?? track.durationSecs ?? 0;

  const setVolume = (value: number) => {
    const v = roundVolume(value);
    if (v > 0) lastVolume.current = v;
    patch({ musicVolume: v });
  };
  const toggleMute = () => {
    const next = muteStep(volume, lastVolume.current);
    lastVolume.current = next.lastVolume;
    patch({ musicVolume: next.volume });
  };

  const step = (delta: number) => {
    const next = stepTrack(queue, track, delta);
    if (!next) return;
    fx.toast({ kind: 'go', title: trackName(next), body: next.artist?.trim() || 'Lecture' });
    playPreview(next.path);
    onChange(next);
  };

  const togglePlay = () => {
    if (audio.paused) {
      audio.play().then(
        () => setPlaying(true),
        () => setErrorText(unreadable),
      );
    } else audio.pause();
  };

  const seek = (value: number) => {
    audio.currentTime = value;
    setPosition(value);
  };

  // Cover: an answer for a track that is no longer shown is dropped.
  useEffect(() => {
    let current = true;
    setCover(null);
    setCoverLoading(true);
    loadTrackCover(track.path)
      .then((url) => current && setCover(url))
      .catch(() => {})
      .finally(() => current && setCoverLoading(false));
    return () => {
      current = false;
    };
  }, [track.path]);

  // Track change: play it unless the element already holds it; the old length no longer holds.
  const shownPath = useRef(track.path);
  useEffect(() => {
    if (previewPath() !== track.path) playPreview(track.path);
    setPlaying(!audio.paused);
    setErrorText(null);
    if (shownPath.current !== track.path) setElementDuration(null);
    shownPath.current = track.path;
  }, [track.path, audio]);

  const live = useRef({ step, togglePlay, toggleMute, setVolume, volume, onClose });
  live.current = { step, togglePlay, toggleMute, setVolume, volume, onClose };

  useEffect(() => {
    const on: [string, () => void][] = [
      ['timeupdate', () => setPosition(audio.currentTime)],
      [
        'durationchange',
        () => {
          if (Number.isFinite(audio.duration) && audio.duration > 0) setElementDuration(audio.duration);
        },
      ],
      [
        'play',
        () => {
          setPlaying(true);
          setErrorText(null);
        },
      ],
      ['pause', () => setPlaying(false)],
      ['ended', () => live.current.step(1)],
      ['error', () => setErrorText(unreadable)],
    ];
    for (const [name, handler] of on) audio.addEventListener(name, handler);
    const onKey = (event: KeyboardEvent) => {
      if (typingIn(event.target)) return;
      const s = live.current;
      if (event.key === 'Escape') s.onClose();
      else if (event.key === ' ') s.togglePlay();
      else if (event.key === 'ArrowRight' && event.shiftKey) s.step(1);
      else if (event.key === 'ArrowLeft' && event.shiftKey) s.step(-1);
      else if (event.key === 'ArrowUp') s.setVolume(s.volume + 0.05);
      else if (event.key === 'ArrowDown') s.setVolume(s.volume - 0.05);
      else if (event.key === 'm' || event.key === 'M') s.toggleMute();
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      for (const [name, handler] of on) audio.removeEventListener(name, handler);
      window.removeEventListener('keydown', onKey);
    };
  }, [audio]);

  const few = queue.length < 2;
  const max = Math.max(1, duration);
  const facts: [string, string | number | null | undefined, string?][] = [
    ['Album', track.album],
    ['Année', track.year],
    ['Genre', track.genre],
    ['BPM', track.bpm],
    ['Clé', track.musicalKey],
    ['Bitrate', track.bitrateKbps ? `${track.bitrateKbps} kb/s` : null],
    ['Durée', formatClock(duration)],
    ['Piste', track.fileName, track.path],
    ['Chemin', track.path],
  ];

  return (
    <Overlay className="player-overlay" label="Preview piste" onBackdrop={onClose}>
      <header className="overlay-head">
        <p className="eyebrow">Preview live</p>
        <button type="button" className="btn-ghost btn-sm" onClick={onClose}>
          Fermer
        </button>
      </header>
      <div className="player-layout">
        <div className="player-cover">
          {cover ? (
            <img src={cover} alt="" />
          ) : coverLoading ? (
            <CoverSkeleton size={168} />
          ) : (
            <div className={playing ? 'eq-bars is-live' : 'eq-bars'} aria-hidden="true">
              {Array.from({ length: bars }, (_, i) => (
                <i key={i} style={{ '--i': i, animationDelay: `${(0.07 * i).toFixed(2)}s` } as CSSProperties} />
              ))}
            </div>
          )}
        </div>
        <div>
          <p className="player-kicker">{displayPath(track.folder)}</p>
          <h2 className="player-title">{trackName(track)}</h2>
          <p className="player-artist">{artistLabel(track)}</p>
          {errorText ? (
            <p className="error-line" role="alert">
              {errorText}
            </p>
          ) : null}
          <dl className="player-facts">
            {facts.map(([label, value, title]) => (
              <div key={label} className={label === 'Chemin' ? 'player-fact is-path' : 'player-fact'}>
                <dt className="player-fact-label">{label}</dt>
                <dd className="player-fact-value" title={title}>
                  {value === null || value === undefined || value === '' ? dash : value}
                </dd>
              </div>
            ))}
          </dl>
        </div>
      </div>
      <div className="player-transport">
        <input
          type="range"
          aria-label="Position"
          min={0}
          max={max}
          step={0.1}
          value={Math.min(position, max)}
          onChange={(e) => seek(Number(e.target.value))}
        />
        <div className="player-times type-mono">
          <span>{formatClock(position)}</span>
          <span>{formatClock(duration)}</span>
        </div>
        <div className="player-controls">
          <button type="button" className="btn-ghost btn-sm" aria-label={volume > 0 ? 'Couper le son' : 'Activer le son'} onClick={toggleMute}>
            {volume > 0 ? 'Son' : 'Muet'}
          </button>
          <label className="player-volume">
            <input
              type="range"
              aria-label="Volume"
              min={0}
              max={1}
              step={0.01}
              value={volume}
              onChange={(e) => setVolume(Number(e.target.value))}
            />
            <span className="type-num">{`${Math.round(volume * 100)}\u00a0%`}</span>
          </label>
          <button type="button" className="btn-ghost btn-sm" disabled={few} onClick={() => step(-1)}>
            ← Préc.
          </button>
          <button type="button" className="btn-primary btn-sm" onClick={togglePlay}>
            {playing ? 'Pause' : 'Play'}
          </button>
          <button type="button" className="btn-ghost btn-sm" disabled={few} onClick={() => step(1)}>
            Suiv. →
          </button>
        </div>
        <p className="player-hint">Espace : play/pause · ↑ ↓ : volume · M : muet · Shift + ← → : pistes · Esc : fermer</p>
      </div>
    </Overlay>
  );
}
