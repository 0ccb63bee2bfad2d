import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { GenreGroup, ScanResult, Track } from '../../lib/records';
import { PrefsProvider } from '../../stores/prefs';
import { fake, settle } from '../../test/fakeBridge';
import { track } from '../../test/tracks';
import { FxProvider } from '../../widgets/fx';
import { LocalLibraryView } from './LocalLibraryView';
import { ManualTriage } from './ManualTriage';
import { LocalScreenGiven } from './LocalScreenContext';
import { OrganizeDialog } from './OrganizeDialog';
import { PreviewPlayer } from './PreviewPlayer';
import type { Cleaning, LocalScreen, Organize, Player, Triage as TriagePart } from './useLocalScreen';

beforeAll(() => {
  // jsdom has no media playback.
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const noop = () => {};
const withFx = (node: ReactNode) => render(<PrefsProvider><FxProvider>{node}</FxProvider></PrefsProvider>);
/** A dialog shown on its own, over the parts of the screen it reads. */
const Given = ({ parts, children }: { parts: Partial<LocalScreen>; children: ReactNode }) => (
  <LocalScreenGiven parts={parts}>{children}</LocalScreenGiven>
);
const triageOf = (part: TriagePart) => (
  <Given parts={{ triage: part }}>
    <ManualTriage />
  </Given>
);
const playerOf = (part: Player) => (
  <Given parts={{ player: part }}>
    <PreviewPlayer />
  </Given>
);
const toastTitles = () => [...document.querySelectorAll('.toast-title')].map((n) => n.textContent);
const key = (k: string, target: Window | Element = window, extra: KeyboardEventInit = {}) =>
  act(() => void fireEvent.keyDown(target, { key: k, ...extra }));

const group = (folder: string, tracks: Track[] = []): GenreGroup => ({ folder, genre: folder, tracks });
const unknown = (path: string, fields: Partial<Track> = {}) => track({ path, genre: 'Sans genre', folder: 'Sans genre', ...fields });

function Triage({ tracks, onAssign = noop }: { tracks: Track[]; onAssign?: (path: string, folder: string, genre: string) => void }) {
  return triageOf({ unknown: tracks, folders: [group('Sans genre', tracks), group('Jazz'), group('Rock\\Indie')], onAssign, onClose: noop, onPreview: noop });
}

describe('the manual triage', () => {
  it('leaves keys typed in the filter to the field, then assigns with a digit', () => {
    const assigned: string[][] = [];
    withFx(<Triage tracks={[unknown('/m/a.mp3'), unknown('/m/b.mp3')]} onAssign={(...a) => assigned.push(a)} />);
    const filter = screen.getByPlaceholderText('Filtrer un dossier…');
    fireEvent.change(filter, { target: { value: 'j' } });
    key('j', filter);
    key('1', filter);
    expect(assigned).toEqual([]);
    expect(screen.getByText('Titre 1 sur 2 restants.', { exact: false })).toBeTruthy();
    expect(screen.getAllByRole('button', { pressed: false }).map((b) => b.textContent)).toEqual(['1Jazz0']);
    key('1');
    expect(assigned).toEqual([['/m/a.mp3', 'Jazz', 'Jazz']]);
  });

  it('selects on the first click, confirms on the second or with Enter; Escape drops the choice first', () => {
    const assigned: string[][] = [];
    const onClose = vi.fn();
    withFx(
      triageOf({ unknown: [unknown('/m/a.mp3')], folders: [group('Jazz')], onAssign: (...a) => void assigned.push(a), onClose, onPreview: noop }),
    );
    const jazz = screen.getByRole('button', { name: /Jazz/, pressed: false });
    fireEvent.click(jazz);
    expect(screen.getByText('Clique encore le dossier, ou Entrée pour valider · Esc annule')).toBeTruthy();
    key('Escape');
    expect(screen.queryByText('Validation')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(jazz);
    key('Enter');
    fireEvent.click(jazz);
    fireEvent.click(jazz);
    expect(assigned).toEqual([
      ['/m/a.mp3', 'Jazz', 'Jazz'],
      ['/m/a.mp3', 'Jazz', 'Jazz'],
    ]);
    key('Escape');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('leaves the keys to the preview player open over it', () => {
    const assigned: string[][] = [];
    const onClose = vi.fn();
    withFx(
      triageOf({ unknown: [unknown('/m/a.mp3')], folders: [group('Jazz')], onAssign: (...a) => void assigned.push(a), onClose, onPreview: noop, keysPaused: true }),
    );
    key('1');
    key('Escape');
    expect(assigned).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('creates a typed folder with "/" read as a level', () => {
    const assigned: string[][] = [];
    withFx(<Triage tracks={[unknown('/m/a.mp3')]} onAssign={(...a) => assigned.push(a)} />);
    // Folders read with "/" everywhere on screen, the field's example too; the data keeps "\\".
    const field = screen.getByPlaceholderText('Nouveau : Électronique/Acid');
    fireEvent.change(field, { target: { value: ' Rock/Indie ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(assigned).toEqual([['/m/a.mp3', 'Rock\\Indie', 'Rock · Indie']]);
    expect((field as HTMLInputElement).value).toBe('');
  });

  it('shows the suggestion, and the empty state with its toast once the last track is placed', () => {
    const { rerender } = withFx(<Triage tracks={[unknown('/m/a.mp3', { title: 'Best of indie' })]} />);
    expect(screen.getByText('Recommandé · mot-clé indie')).toBeTruthy();
    expect(document.querySelector('.triage-folder-btn.is-suggested')?.textContent).toContain('Rock/Indie');
    const dialog = screen.getByRole('dialog', { name: 'Classement manuel' });
    const placeholders = [...dialog.querySelectorAll('input')].map((i) => i.placeholder).join(' ');
    expect(`${dialog.textContent} ${placeholders}`).not.toContain('\\');
    rerender(<PrefsProvider><FxProvider><Triage tracks={[]} /></FxProvider></PrefsProvider>);
    expect(screen.getByText('Plus aucun titre « Sans genre ». Beau travail.')).toBeTruthy();
    expect(toastTitles()).toContain('Classement terminé');
  });
});

describe('the organise dialog', () => {
  const props: Omit<Organize, 'onConfirm'> = {
    root: '/home/ana/Dump',
    trackCount: 3,
    folderCount: 2,
    sampleTrack: track({ path: '/m/01 - Intro.flac', title: 'Intro', artist: 'X' }),
    mode: 'copy',
    onModeChange: noop,
    busy: false,
    onClose: noop,
  };
  // One track cut at 3:00, nothing else to leave out.
  const cleaning = {
    stats: { duplicates: 0, unread: 0, truncated: 1 },
    exclusion: { duplicates: true, parasites: true, truncated: false },
    onChange: noop,
  } as unknown as Cleaning;

  it('builds the destination, previews the name and passes the cut choice', async () => {
    fake().folderAnswers = ['/home/ana/Sorties/'];
    const onConfirm = vi.fn();
    withFx(
      <Given parts={{ organize: { ...props, onConfirm }, cleaning }}>
        <OrganizeDialog />
      </Given>,
    );
    expect(screen.getByText('Ex. 01 - Intro.flac → X - Intro.flac')).toBeTruthy();
    fireEvent.click(screen.getByLabelText(/Titre seul/));
    expect(screen.getByText('Ex. 01 - Intro.flac → Intro.flac')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Choisir un dossier…' }));
      await settle();
    });
    expect(screen.getByText('Destination finale : /home/ana/Sorties/Trié — Dump')).toBeTruthy();
    expect(screen.getByText('3b. Ranger les 3:00 (option)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Créer les dossiers et copier' }));
    expect(onConfirm).toHaveBeenCalledWith('/home/ana/Sorties/Trié — Dump', 'title', true);
  });

  it('asks for a name when the sub-folder name is blank, and shows a refused folder', async () => {
    fake().folderAnswers = ['/home/ana/.gnupg', '/home/ana/Sorties'];
    const onConfirm = vi.fn();
    withFx(
      <Given parts={{ organize: { ...props, onConfirm }, cleaning }}>
        <OrganizeDialog />
      </Given>,
    );
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Choisir un dossier…' }));
      await settle();
    });
    expect(screen.getByRole('alert').textContent).toBe('Ce chemin n’est pas autorisé.');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Choisir un dossier…' }));
      await settle();
    });
    fireEvent.change(screen.getByPlaceholderText('Musique triée'), { target: { value: ' :/ ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Créer les dossiers et copier' }));
    expect(screen.getByRole('alert').textContent).toBe('Donne un nom au dossier, ou décoche « Créer un nouveau dossier ».');
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

describe('the preview player', () => {
  const song = track({ path: '/m/a.mp3', title: 'Alpha' });

  it('with a queue of one disables the steps and replays the track at its end', () => {
    const onChange = vi.fn();
    withFx(playerOf({ track: song, queue: [song], onClose: noop, onChange }));
    expect((screen.getByRole('button', { name: '← Préc.' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Suiv. →' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => {
      const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts.at(-1)!;
      audio.dispatchEvent(new Event('ended'));
    });
    expect(onChange).toHaveBeenCalledWith(song);
  });

  it('ignores Space typed in a field, mutes and restores the volume, and says when a file cannot be read', () => {
    withFx(
      <>
        <input aria-label="ailleurs" />
        {playerOf({ track: song, queue: [song], onClose: noop, onChange: noop })}
      </>,
    );
    const play = HTMLMediaElement.prototype.play as unknown as { mock: { calls: unknown[] } };
    const before = play.mock.calls.length;
    key(' ', screen.getByLabelText('ailleurs'));
    expect(play.mock.calls.length).toBe(before);
    fireEvent.change(screen.getByLabelText('Volume'), { target: { value: '0.6' } });
    key('m');
    expect(screen.getByRole('button', { name: 'Activer le son' }).textContent).toBe('Muet');
    key('m');
    expect(document.querySelector('.player-volume .type-num')?.textContent).toBe('60\u00a0%');
    key('ArrowUp');
    expect(document.querySelector('.player-volume .type-num')?.textContent).toBe('65\u00a0%');
    act(() => {
      const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts.at(-1)!;
      audio.dispatchEvent(new Event('error'));
    });
    expect(screen.getByRole('alert').textContent).toBe('Impossible de lire ce titre.');
  });
});

// ---------------------------------------------------------------- the screen's flows

const scanOf = (tracks: Track[]): ScanResult => ({
  root: '/home/ana/Dump',
  fileCount: tracks.length,
  unreadCount: 0,
  unknownCount: 0,
  lookedUpCount: 0,
  sortedPercent: 0,
  groups: [{ genre: 'Rock', folder: 'Rock', tracks }],
});

const library = [
  track({ path: '/home/ana/Dump/a.mp3', title: 'Song', artist: 'Ana' }),
  track({ path: '/home/ana/Dump/a (1).mp3', title: 'Song', artist: 'Ana' }),
  track({ path: '/home/ana/Dump/cut.mp3', title: 'Cut', artist: 'Bob', durationSecs: 180 }),
  track({ path: '/home/ana/Dump/b.mp3', title: 'Other', artist: 'Bob' }),
];

async function scanned() {
  fake().folderAnswers = ['/home/ana/Dump'];
  fake().answer('scan_local_library', scanOf(library));
  const view = withFx(<LocalLibraryView />);
  await act(async () => {
    // A scan of an earlier case may already be in the history.
    fireEvent.click(screen.getByRole('button', { name: /^Choisir (un dossier de musique|un autre dossier)/ }));
    await settle();
    await settle();
  });
  return view;
}

const lastToast = () => toastTitles().at(-1);

// The whole screen renders slowly on a busy machine.
describe('the exclusion panel on the screen', { timeout: 30_000 }, () => {
  it('restores, excludes all, undoes, and says when nothing changes', async () => {
    await scanned();
    const panel = screen.getByRole('region', { name: 'Exclure de l’import' });
    expect(within(panel).getByText('1 doublon · 1 coupé')).toBeTruthy();
    fireEvent.click(within(panel).getByRole('button', { name: /Déplier/ }));
    expect(within(panel).getByText('Import prévu : 2 titres · 2 laissés de côté (hors plan)')).toBeTruthy();
    expect((within(panel).getByRole('button', { name: /^Annuler/ }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => void fireEvent.click(within(panel).getByRole('button', { name: /^Tout réintégrer/ })));
    expect(lastToast()).toBe('2 titres réintégrés');
    expect(within(panel).getByText('Import prévu : 4 titres · tout le plan partira à l’import')).toBeTruthy();
    await act(async () => void fireEvent.click(within(panel).getByLabelText('Doublons (1)')));
    expect(lastToast()).toBe('Retiré du plan');
    await act(async () => void fireEvent.click(within(panel).getByRole('button', { name: /^Annuler/ })));
    expect(lastToast()).toBe('Étape précédente');
    expect((within(panel).getByLabelText('Doublons (1)') as HTMLInputElement).checked).toBe(false);
    await act(async () => void fireEvent.click(within(panel).getByRole('button', { name: /^Annuler/ })));
    await act(async () => void fireEvent.click(within(panel).getByRole('button', { name: /^Annuler/ })));
    expect(JSON.parse(localStorage.getItem('tunegrove.importExclude.v1')!)).toEqual({ parasites: true, truncated: true, duplicates: true });
    expect(localStorage.getItem('tunegrove.ui.excludePanel.collapsed')).toBe('0');
  });
});

describe('organising from the screen', { timeout: 30_000 }, () => {
  async function openDialog(destination: string) {
    fake().folderAnswers.push(destination);
    fireEvent.click(screen.getByRole('button', { name: /^Importer le tri/ }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Choisir un dossier…' }));
      await settle();
    });
  }

  it('sends the tracks left by the filter and shows the result', async () => {
    await scanned();
    fake().answer('organize_local_library', { copied: 2, moved: 0, skipped: 0, errors: [], destination: '/home/ana/Out/Trié — Dump' });
    await openDialog('/home/ana/Out');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Créer les dossiers et copier' }));
      await settle();
      await settle();
    });
    const call = fake().calls.find((c) => c.cmd === 'organize_local_library')!;
    expect(call.args).toMatchObject({ root: '/home/ana/Dump', destination: '/home/ana/Out/Trié — Dump', mode: 'copy', renameMode: 'artistTitle' });
    expect((call.args!.tracks as { path: string }[]).map((t) => t.path)).toEqual(['/home/ana/Dump/a.mp3', '/home/ana/Dump/b.mp3']);
    expect(toastTitles()).toEqual(expect.arrayContaining(['Copie en cours', '2 copiés']));
    expect(screen.queryByRole('dialog', { name: 'Importer le tri par genre' })).toBeNull();
    expect(screen.getByRole('region', { name: 'Résultat de l’import' }).textContent).toContain('2 copiés');
  });

  it('sends nothing when the move is refused at the confirmation', async () => {
    await scanned();
    await openDialog('/home/ana/Out');
    fireEvent.click(screen.getByRole('radio', { name: /^Déplacer/ }));
    fake().confirmAnswers = [false];
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Créer les dossiers et déplacer' }));
      await settle();
    });
    expect(fake().confirmed[0][0]).toBe('2 titres seront déplacés vers :\n/home/ana/Out/Trié — Dump\n\nLes fichiers quitteront leur emplacement actuel. Continuer ?');
    expect(fake().sent()).not.toContain('organize_local_library');
    expect(lastToast()).toBe('Déplacement annulé');
    expect(screen.getByRole('dialog', { name: 'Importer le tri par genre' })).toBeTruthy();
  });
});
