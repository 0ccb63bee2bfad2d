// A screen's long operations shown in the rail's jobs dock: the screen names its jobs, whether
// each runs and how far it is, and this hook keeps the jobs store in step, removing the jobs the
// screen leaves behind when it unmounts.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { removeJob, setJob } from './jobs';

export interface JobProgress {
  done: number;
  total: number;
  label?: string;
}

export interface MirroredJob {
  id: string;
  label: string;
  running: boolean;
  progress?: JobProgress | null;
  /** The share the screen shows for the job, when it reckons one itself; else done/total. */
  percent?: number | null;
  /** The detail while there is neither a count ("done/total") nor a progress label. */
  waiting?: string;
}

export function mirrorJob({ id, label, running, progress, percent, waiting }: MirroredJob): void {
  if (!running) {
    removeJob(id);
    return;
  }
  const counted = progress && progress.total > 0 ? { done: progress.done, total: progress.total } : undefined;
  const detail = counted ? `${counted.done}/${counted.total}` : (progress?.label ?? waiting);
  // The dock reads done/total: a share of the screen's own goes in as a count out of 100.
  setJob(id, label, detail, percent === undefined ? counted : percent === null ? undefined : { done: percent, total: 100 });
}

/** Mirrors `jobs` into the jobs store after every render; the store ignores writes that change nothing. */
export function useJobsMirror(jobs: readonly MirroredJob[]): void {
  const ids = useRef<string[]>([]);
  ids.current = jobs.map((job) => job.id);
  // Before the commit is painted: the dock shows the job in the frame that shows the screen's
  // change, not one frame later (without a GPU, each frame that changes both rail and stage
  // repaints the whole view).
  useLayoutEffect(() => {
    for (const job of jobs) mirrorJob(job);
  });
  useEffect(
    () => () => {
      for (const id of ids.current) removeJob(id);
    },
    [],
  );
}
