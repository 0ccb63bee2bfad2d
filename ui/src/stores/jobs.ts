// The long operations running in the background, shown by the rail's jobs dock. The snapshot
// list changes identity only on a real change, so the dock redraws only then.

export interface Job {
  id: string;
  label: string;
  detail?: string;
  done?: number;
  total?: number;
}

const jobs = new Map<string, Job>();
const subscribers = new Set<{ callback: () => void }>();
let snapshot: Job[] = [];

function changed() {
  snapshot = Array.from(jobs.values());
  for (const entry of Array.from(subscribers)) entry.callback();
}

export function setJob(id: string, label: string, detail?: string, progress?: { done: number; total: number }): void {
  const job: Job = { id, label, detail, done: progress?.done, total: progress?.total };
  const old = jobs.get(id);
  if (old && old.label === job.label && old.detail === job.detail && old.done === job.done && old.total === job.total)
    return;
  jobs.set(id, job);
  changed();
}

export function removeJob(id: string): void {
  if (jobs.delete(id)) changed();
}

export const listJobs = (): Job[] => snapshot;

export function subscribeJobs(callback: () => void): () => void {
  const entry = { callback };
  subscribers.add(entry);
  return () => void subscribers.delete(entry);
}

export { jobShortLabel, jobView } from '../lib/jobs';
