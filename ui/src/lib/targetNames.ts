// The file name `organize_local_library` writes for a track, so that the organise dialog's
// preview shows that very name. This must match the core's rule in src/local/target_names.cpp
// (`new_file_name`, `sanitize_folder_name`) and the cleaners of src/local/file_names.cpp
// (`strip_leading_junk`, `strip_title_markers`, `strip_track_number`); the cases both sides run
// are tests/data/rename_cases.json.

export type RenameMode = 'artistTitle' | 'title' | 'keep';

// The core's white space: JavaScript's \s lacks U+0085 and has U+FEFF, which the core keeps.
const space = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const edgeSpace = new RegExp(`^[${space}]+|[${space}]+$`, 'g');
const spaceRun = new RegExp(`[${space}]+`);

const trimWhiteSpace = (text: string) => text.replace(edgeSpace, '');
const collapseWhiteSpace = (text: string) => text.split(spaceRun).filter(Boolean).join(' ');
/** Only A to Z are lowered, so positions never move. */
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

const leadingJunk = new Set([' ', '\t', '-', '.', '_', '\u2013', '\u2014', '\u00a0']);
const numberSeparators = new Set([' ', '\t', '-', '.', ':', '_', '\u2013', '\u2014']);
const titleMarkers = [
  '(official video)',
  '(official audio)',
  '(lyrics)',
  '(lyric video)',
  '(visualizer)',
  '(hd)',
  '(hq)',
  '[official video]',
  '[official audio]',
];
const reservedNames = new Set(['con', 'prn', 'aux', 'nul', ...[1, 2, 3, 4, 5, 6, 7, 8, 9].flatMap((n) => [`com${n}`, `lpt${n}`])]);

const maxNameChars = 80;
const maxNameBytes = 255;
/** Room kept for the largest number a taken name may get: " (9999)". */
const numberRoom = 7;

const utf8 = new TextEncoder();
const bytesOf = (text: string) => utf8.encode(text).length;

function stripLeadingJunk(text: string): string {
  let rest = trimWhiteSpace(text);
  while (rest.startsWith('._')) rest = rest.slice(2);
  while (rest.startsWith('./')) rest = rest.slice(2);
  let junk = 0;
  while (junk < rest.length && leadingJunk.has(rest[junk])) junk += 1;
  return junk === rest.length ? rest : rest.slice(junk);
}

function stripTrackNumber(text: string): string {
  const trimmed = trimWhiteSpace(text);
  if (!trimmed) return '';
  const bracketed = '([{'.includes(trimmed[0]);
  if (bracketed && trimmed.length === 1) return trimmed;
  let pos = bracketed ? 1 : 0;
  const digitsStart = pos;
  while (pos < trimmed.length && trimmed[pos] >= '0' && trimmed[pos] <= '9') pos += 1;
  const digits = pos - digitsStart;
  if (digits < 1 || digits > 3 || pos === trimmed.length) return trimmed;
  if (bracketed) {
    if (!')]}'.includes(trimmed[pos])) return trimmed;
    pos += 1;
  }
  if (pos === trimmed.length) return trimmed;
  if (numberSeparators.has(trimmed[pos])) {
    while (pos < trimmed.length && numberSeparators.has(trimmed[pos])) pos += 1;
    if (pos === trimmed.length) return trimmed;
  } else if (!bracketed) {
    return trimmed;
  }
  return trimWhiteSpace(trimmed.slice(pos));
}

function stripTitleMarkers(text: string): string {
  let current = text;
  for (const marker of titleMarkers) {
    for (let at = asciiLower(current).indexOf(marker); at >= 0; at = asciiLower(current).indexOf(marker))
      current = current.slice(0, at) + current.slice(at + marker.length);
  }
  return collapseWhiteSpace(current);
}

/** Dots and white space off both ends, until neither is left there ("a. ." gives "a"). */
function trimDotsAndWhiteSpace(text: string): string {
  for (;;) {
    const trimmed = trimWhiteSpace(text.replace(/^\.+|\.+$/g, ''));
    if (trimmed.length === text.length) return trimmed;
    text = trimmed;
  }
}

const isForbidden = (c: string) => {
  const code = c.codePointAt(0) ?? 0;
  return code < 0x20 || (code >= 0x7f && code <= 0x9f) || '"*/:<>?\\|'.includes(c);
};

/** The longest run of whole characters, from the start, within `max` bytes. */
function cutAtBytes(text: string, max: number): string {
  let out = '';
  let used = 0;
  for (const c of text) {
    used += bytesOf(c);
    if (used > max) break;
    out += c;
  }
  return out;
}

/** One name safe on every file system: the core's `sanitize_folder_name`. */
function sanitizeName(text: string, maxBytes = maxNameBytes): string {
  const replaced = Array.from(text, (c) => (isForbidden(c) ? ' ' : c)).join('');
  let name = trimDotsAndWhiteSpace(collapseWhiteSpace(replaced));
  const chars = Array.from(name);
  if (chars.length > maxNameChars) name = trimDotsAndWhiteSpace(chars.slice(0, maxNameChars).join(''));
  if (bytesOf(name) > maxBytes) name = trimDotsAndWhiteSpace(cutAtBytes(name, maxBytes));
  if (!name) return '';
  return reservedNames.has(asciiLower(name)) ? `_${name}` : name;
}

/** The name a file gets under its genre folder, before any " (2)" for a taken name. */
export function newFileName(fileName: string, title: string | null, artist: string | null, mode: RenameMode): string {
  if (mode === 'keep') return fileName;
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  const ext = dot > 0 && dot < fileName.length - 1 ? fileName.slice(dot + 1) : 'mp3';

  let base = trimDotsAndWhiteSpace(stripTrackNumber(stripTitleMarkers(stripLeadingJunk(trimWhiteSpace(title ?? '') || stem))));
  // A title made only of markers or a track number: the file's own name, markers kept.
  if (!base) base = trimDotsAndWhiteSpace(stripTrackNumber(stripLeadingJunk(stem)));

  const cleanArtist = mode === 'artistTitle' && artist !== null ? collapseWhiteSpace(artist) : '';
  const name = cleanArtist ? `${cleanArtist} - ${base}` : base;
  const fixed = numberRoom + 1 + bytesOf(ext);
  const cleaned = sanitizeName(name, Math.max(maxNameBytes - fixed, 0));
  return cleaned ? `${cleaned}.${ext}` : fileName;
}
