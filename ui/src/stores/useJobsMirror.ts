// A screen's long operations shown in the rail's jobs dock: the screen names its jobs, whether
// each runs and how far it is, and this hook keeps the jobs store in step, removing the jobs the
// screen leaves behind when it unmounts.

import { useEffect, useRef } from 'react';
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
  /** The detail while there is neither a count ("done/total") nor a progress label. */
  waiting?: string;
}

export function mirrorJob({ id, label, running, progress, waiting }: MirroredJob): void {
  if (!running) {
    removeJob(id);
    return;
  }
  const counted = progress && progress.total > 0 ? { done: progress.done, total: progress.total } : undefined;
  setJob(id, label, counted ? `${counted.done}/${counted.total}` : (progress?.label ?? waiting), counted);
}

/** Mirrors `jobs` into the jobs store after every render; the store ignores writes that change nothing. */
export function useJobsMirror(jobs: readonly MirroredJob[]): void {
  const ids = useRef<string[]>([]);
  ids.current = jobs.map((job) => job.id);
  useEffect(() => {
    for (const job of jobs) mirrorJob(job);
  });
  useEffect(
    () => () => {
      for (const id of ids.current) removeJob(id);
    },
    [],
  );
}
