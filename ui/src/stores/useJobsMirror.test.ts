// The jobs a screen mirrors into the dock: shown while running, with the count or the label, and
// gone when they stop or when the screen leaves.
import { act, renderHook } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { listJobs, removeJob } from './jobs';
import { type JobProgress, useJobsMirror } from './useJobsMirror';

afterEach(() => {
  for (const job of listJobs()) removeJob(job.id);
});

interface Props {
  busy: 'sync' | 'enrich' | null;
  progress: JobProgress | null;
}

const mount = (initial: Props) =>
  renderHook(
    ({ busy, progress }: Props) =>
      useJobsMirror([
        { id: 'spotify-sync', label: 'Import des likes', running: busy === 'sync', progress },
        { id: 'spotify-enrich', label: 'Complément Spotify', running: busy === 'enrich', progress, waiting: 'En cours…' },
      ]),
    { initialProps: initial },
  );

const shown = () => listJobs().map(({ id, detail, done, total }) => ({ id, detail, done, total }));

it.each<[string, Props, ReturnType<typeof shown>]>([
  ['nothing runs', { busy: null, progress: null }, []],
  ['a counted job shows done/total', { busy: 'sync', progress: { done: 3, total: 8, label: 'likes' } }, [{ id: 'spotify-sync', detail: '3/8', done: 3, total: 8 }]],
  ['an uncounted job shows its label', { busy: 'sync', progress: { done: 0, total: 0, label: 'Lecture' } }, [{ id: 'spotify-sync', detail: 'Lecture', done: undefined, total: undefined }]],
  ['without label the waiting text', { busy: 'enrich', progress: null }, [{ id: 'spotify-enrich', detail: 'En cours…', done: undefined, total: undefined }]],
])('%s', (_, props, jobs) => {
  mount(props);
  expect(shown()).toEqual(jobs);
});

it('follows the screen from one job to the next and clears its jobs on unmount', () => {
  const hook = mount({ busy: 'sync', progress: { done: 1, total: 2 } });
  act(() => hook.rerender({ busy: 'enrich', progress: { done: 5, total: 9 } }));
  expect(shown()).toEqual([{ id: 'spotify-enrich', detail: '5/9', done: 5, total: 9 }]);
  hook.unmount();
  expect(listJobs()).toEqual([]);
});
