// The sounds as scheduled on Web Audio: waveforms, ramps and stops at their instants.
import { beforeEach, describe, expect, it, vi } from 'vitest';

type Log = string[];

function fakeAudio(log: Log, state = 'running') {
  const param = (name: string) => ({
    setValueAtTime: (v: number, t: number) => log.push(`${name}=${+v.toFixed(5)}@${+t.toFixed(3)}`),
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${name}~${+v.toFixed(5)}@${+t.toFixed(3)}`),
  });
  const node = (name: string, extra: object = {}) => {
    const made: Record<string, unknown> = {
      connect: (next: unknown) => next,
      start: (t: number) => log.push(`${name}${made.type ? ` ${made.type}` : ''} start@${t}`),
      stop: (t: number) => log.push(`${name} stop@${+t.toFixed(3)}`),
      ...extra,
    };
    return made;
  };
  return class {
    currentTime = 2;
    sampleRate = 1000;
    state = state;
    destination = {};
    resume = () => {
      log.push('resume');
      return Promise.resolve();
    };
    createOscillator = () => node('osc', { frequency: param('freq') });
    createGain = () => node('gain', { gain: param('gain') });
    createBiquadFilter = () => {
      const filter = node('filter', { frequency: param('filterHz'), Q: param('q') });
      return new Proxy(filter, { set: (o, k, v) => (k === 'type' && log.push(`filter ${v}`), (o[k as string] = v), true) });
    };
    createBuffer = (_c: number, length: number) => {
      const data = new Float32Array(length);
      log.push(`noise ${length} samples`);
      return { getChannelData: () => data };
    };
    createBufferSource = () => node('noise');
  };
}

let log: Log;

async function load(state?: string) {
  vi.resetModules();
  log = [];
  (window as unknown as Record<string, unknown>).AudioContext = fakeAudio(log, state);
  return import('./sounds');
}

beforeEach(() => {
  delete (window as unknown as Record<string, unknown>).AudioContext;
});

describe('the sounds on Web Audio', () => {
  it('schedules the warn toast sound', async () => {
    const { playPoc } = await load();
    playPoc('warn', 1);
    expect(log).toEqual([
      'freq=390@2',
      'freq~163.8@2.07',
      'gain=0.0001@2',
      'gain~0.2@2.008',
      'gain~0.0001@2.09',
      'osc triangle start@2',
      'osc stop@2.1',
      'noise 35 samples',
      'filter bandpass',
      'filterHz=900@2',
      'q=0.9@2',
      'gain=0.16@2',
      'gain~0.0001@2.04',
      'noise start@2',
    ]);
  });

  it('schedules the equaliser tone', async () => {
    const { playTone } = await load();
    playTone(500, 0.5, 0.15);
    expect(log).toEqual(['freq=500@2', 'freq~460@2.12', 'gain=0.0001@2', 'gain~0.035@2.01', 'gain~0.0001@2.16', 'osc sine start@2', 'osc stop@2.18']);
  });

  it('resumes a suspended context first and plays nothing at volume 0', async () => {
    const { playPoc, playTone } = await load('suspended');
    playPoc('ok', 0);
    playTone(440, 0);
    expect(log).toEqual([]);
    playTone(440, 1);
    expect(log[0]).toBe('resume');
  });

  it('stays silent without an audio facility', async () => {
    vi.resetModules();
    const { playPoc } = await import('./sounds');
    expect(() => playPoc('ok', 1)).not.toThrow();
  });
});
