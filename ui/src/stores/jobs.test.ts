import { expect, it } from 'vitest';
import { listJobs, removeJob, setJob, subscribeJobs } from './jobs';

it('notifies and replaces the snapshot only on a real change, in first-insertion order', () => {
  let notified = 0;
  const stop = subscribeJobs(() => notified++);
  setJob('local-scan', 'Analyse du dossier', 'tags', { done: 1, total: 4 });
  const first = listJobs();
  setJob('local-scan', 'Analyse du dossier', 'tags', { done: 1, total: 4 });
  expect(notified).toBe(1);
  expect(listJobs()).toBe(first);
  setJob('spotify-sync', 'Import des likes');
  setJob('local-scan', 'Analyse du dossier', 'tags', { done: 2, total: 4 });
  expect(notified).toBe(3);
  expect(listJobs().map((j) => [j.id, j.done])).toEqual([['local-scan', 2], ['spotify-sync', undefined]]);
  removeJob('nope');
  expect(notified).toBe(3);
  removeJob('local-scan');
  stop();
  removeJob('spotify-sync');
  expect(notified).toBe(4);
  expect(listJobs()).toEqual([]);
});
