import { useSyncExternalStore } from 'react';
import { jobPercent, jobTitle, type ViewId } from '../lib/shell';
import { type Job, jobShortLabel, jobView, listJobs, subscribeJobs } from '../stores/jobs';
import { PushFillBar } from '../widgets';

const dialLength = 88;

function JobDial({ job, navigate }: { job: Job; navigate: (view: ViewId) => void }) {
  const percent = jobPercent(job);
  const title = jobTitle(job);
  return (
    <div className="rail-job">
      <button type="button" title={title} aria-label={title} onClick={() => navigate(jobView(job.id))}>
        <svg className={`rail-job-dial${percent === null ? ' is-indeterminate' : ''}`} viewBox="0 0 36 36" aria-hidden="true">
          <circle className="rail-job-track" cx="18" cy="18" r="14" />
          <circle
            className="rail-job-value"
            cx="18"
            cy="18"
            r="14"
            strokeDasharray={`${((percent ?? 0) / 100) * dialLength} ${dialLength}`}
          />
        </svg>
        <span>{jobShortLabel(job.id, job.label)}</span>
        <span className="rail-job-percent">{percent === null ? '…' : `${percent}%`}</span>
      </button>
      <div onClick={(e) => e.stopPropagation()}>
        {percent === null ? <div className="rail-job-bar is-indeterminate" /> : <PushFillBar value={percent} />}
      </div>
    </div>
  );
}

export function JobsDock({ navigate }: { navigate: (view: ViewId) => void }) {
  const jobs = useSyncExternalStore(subscribeJobs, listJobs);
  if (jobs.length === 0) return null;
  return (
    <div className="rail-jobs" role="group" aria-label="Tâches en cours">
      <div className="rail-jobs-title">Tâches en cours</div>
      {jobs.map((job) => (
        <JobDial key={job.id} job={job} navigate={navigate} />
      ))}
    </div>
  );
}
