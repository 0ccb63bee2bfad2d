// The jobs a screen mirrors into the dock: shown while running, with the count or the label, and
// gone when they stop or when the screen leaves.
import { act, renderHook } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { afterEach, expect, it } from 'vitest';
import { listJobs, removeJob } from './jobs';
import { type JobProgress, useJobsMirror } from './useJobsMirror';

afterEach(() => {
  for (const job of listJobs()) removeJob(job.id);
});

interface Props {
  busy: 'sync' | 'enrich' | null;
  progress: JobProgress | null;
  percent?: number | null;
}

const mount = (initial: Props) =>
  renderHook(
    ({ busy, progress, percent }: Props) =>
      useJobsMirror([
        { id: 'spotify-sync', label: 'Import des likes', running: busy === 'sync', progress, percent },
        { id: 'spotify-enrich', label: 'Complément Spotify', running: busy === 'enrich', progress, waiting: 'En cours…' },
      ]),
    { initialProps: initial },
  );

const shown = () => listJobs().map(({ id, detail, done, total }) => ({ id, detail, done, total }));

it.each<[string, Props, ReturnType<typeof shown>]>([
  ['nothing runs', { busy: null, progress: null }, []],
  ['a counted job shows done/total', { busy: 'sync', progress: { done: 3, total: 8, label: 'likes' } }, [{ id: 'spotify-sync', detail: '3/8', done: 3, total: 8 }]],
  ['an uncounted job shows its label', { busy: 'sync', progress: { done: 0, total: 0, label: 'Lecture' } }, [{ id: 'spotify-sync', detail: 'Lecture', done: undefined, total: undefined }]],
  // The screen's held share, not the phase's own count, is the dock's figure; the count stays the detail.
  ['a share of the screen goes in out of 100', { busy: 'sync', progress: { done: 5, total: 10 }, percent: 76 }, [{ id: 'spotify-sync', detail: '5/10', done: 76, total: 100 }]],
  ['no share yet: no figure', { busy: 'sync', progress: { done: 5, total: 10 }, percent: null }, [{ id: 'spotify-sync', detail: '5/10', done: undefined, total: undefined }]],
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

it('has the store in step before the commit is painted, so the dock changes in the same frame as the screen', () => {
  // What the page would paint: the store as the commit's layout effects end.
  const painted: ReturnType<typeof shown>[] = [];
  const hook = renderHook(
    ({ done }: { done: number }) => {
      useJobsMirror([{ id: 'spotify-sync', label: 'Import des likes', running: true, progress: { done, total: 8 } }]);
      useLayoutEffect(() => void painted.push(shown()));
    },
    { initialProps: { done: 1 } },
  );
  act(() => hook.rerender({ done: 6 }));
  expect(painted.map((jobs) => jobs[0]?.detail)).toEqual(['1/8', '6/8']);
});
