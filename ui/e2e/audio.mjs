// Audio fixtures made at test time with Debian's encoders (sox, lame, flac).

import { execFileSync } from 'node:child_process';

const run = (dir, cmd, args) => execFileSync(cmd, args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });

/** A mono sine of `secs` seconds at `freq` Hz in `dir/file` (WAV). */
export const sineWav = (dir, file, secs, freq) =>
  run(dir, 'sox', ['-D', '-n', '-r', '8000', '-c', '1', '-b', '16', file, 'synth', String(secs), 'sine', String(freq), 'vol', '0.5']);

/** `wav` as a 64 kb/s MP3 with an ID3v2 tag; a missing genre stays out of the tag. */
export const taggedMp3 = (dir, file, wav, { title, artist, genre }) =>
  run(dir, 'lame', ['--quiet', '-b', '64', '--id3v2-only', '--tt', title, '--ta', artist, ...(genre ? ['--tg', genre] : []), wav, file]);

/** `wav` as FLAC with Vorbis comments. */
export const taggedFlac = (dir, file, wav, { title, artist, genre }) =>
  run(dir, 'flac', ['--silent', '-f', '-o', file, '-T', `TITLE=${title}`, '-T', `ARTIST=${artist}`, '-T', `GENRE=${genre}`, wav]);
