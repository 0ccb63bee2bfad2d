// A scanned track with plain defaults, for the rules' tables.
import type { Track } from '../lib/records';

export const track = (fields: Partial<Track> & { path: string }): Track => ({
  fileName: fields.path.split('/').pop() ?? fields.path,
  title: null,
  artist: null,
  album: null,
  year: null,
  genre: 'Rock',
  folder: 'Rock',
  durationSecs: 200,
  bpm: null,
  musicalKey: null,
  bitrateKbps: 192,
  ...fields,
});
