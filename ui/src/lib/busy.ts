// The one long action the local screen runs at a time, and how each step of an action moves it.
// Every action button is disabled while it is not none.

export type Busy = null | 'pick' | 'scan' | 'lookup' | 'organize';

/**
 * pick: the folder picker opens; picked: a folder came back, its scan starts; rescan, lookup,
 * organize: that action starts; done: the action ended (answer, failure or a cancelled picker).
 */
export type BusyStep = 'pick' | 'picked' | 'rescan' | 'lookup' | 'organize' | 'done';

// From none, the action a step starts; "picked" only follows "pick".
const starts: Record<Exclude<BusyStep, 'picked' | 'done'>, Exclude<Busy, null>> = {
  pick: 'pick',
  rescan: 'scan',
  lookup: 'lookup',
  organize: 'organize',
};

/** The busy value after `step`; a step that does not follow from `busy` leaves it as it is. */
export function busyAfter(busy: Busy, step: BusyStep): Busy {
  if (step === 'done') return null;
  if (step === 'picked') return busy === 'pick' ? 'scan' : busy;
  return busy === null ? starts[step] : busy;
}
