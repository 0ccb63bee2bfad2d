// A folder of small tagged MP3s for the local screen's benches: one short silent frame run and
// an ID3v2.3 tag each (3,000 artists, 40 genre texts, a copy of the track before every 50 files),
// a thousand files a sub-folder. Run as a script, it writes `count` files into `folder`.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const genres = ['Rock', 'Pop', 'Electronic', 'House', 'Techno', 'Hip-Hop', 'Rap', 'Jazz', 'Blues', 'Soul', 'Funk', 'Reggae',
  'Metal', 'Punk', 'Folk', 'Country', 'Classical', 'Ambient', 'Drum & Bass', 'Dubstep', 'Trance', 'R&B', 'Disco', 'Latin',
  'Salsa', 'K-Pop', 'Indie', 'Alternative', 'Grunge', 'Gospel', 'Opera', 'Chanson', 'Variété française', 'Trap', 'Lo-Fi',
  'Synthwave', 'Garage', 'Afrobeat', 'Bossa Nova', ''];

function frame(id, text) {
  const body = Buffer.concat([Buffer.from([0]), Buffer.from(text, 'latin1')]);
  const head = Buffer.alloc(10);
  head.write(id, 0, 'latin1');
  head.writeUInt32BE(body.length, 4);
  return Buffer.concat([head, body]);
}

function id3(tags) {
  const frames = Buffer.concat(Object.entries(tags).filter(([, v]) => v).map(([id, v]) => frame(id, v)));
  const head = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0]);
  for (let i = 0, n = frames.length; i < 4; i++) head[9 - i] = (n >> (7 * i)) & 0x7f; // sync-safe size
  return Buffer.concat([head, frames]);
}

/** Writes `count` tagged files under `folder` (which must exist). */
export function writeTaggedFiles(folder, count) {
  const scratch = mkdtempSync(join(tmpdir(), 'tunegrove-tone-'));
  const wav = join(scratch, 'tone.wav');
  execFileSync('sox', ['-n', '-r', '8000', '-c', '1', '-b', '16', wav, 'synth', '0.3', 'sine', '440']);
  const audio = join(scratch, 'tone.mp3');
  execFileSync('lame', ['--quiet', '-b', '32', wav, audio]);
  const frames = readFileSync(audio);
  rmSync(scratch, { recursive: true, force: true });
  for (let i = 0; i < count; i++) {
    const n = i % 50 === 1 ? i - 1 : i;
    const lot = join(folder, `Lot ${Math.floor(i / 1000)}`);
    if (i % 1000 === 0) mkdirSync(lot);
    const tag = id3({ TIT2: `Titre ${n}`, TPE1: `Artiste ${n % 3000}`, TALB: `Album ${n % 900}`, TCON: genres[n % genres.length] });
    writeFileSync(join(lot, `${i}.mp3`), Buffer.concat([tag, frames]));
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [folder, count] = process.argv.slice(2);
  writeTaggedFiles(folder, Number(count));
}
