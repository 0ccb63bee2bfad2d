// Snapshots of the dictionary taken after each likes import or enrichment, newest first: one
// per distinct state. The whole list is re-sent on every change (the core has no delete), so a
// snapshot forgotten here is listed again by the next load.

import * as api from '../api/collections';
import { maxImports, snapshotChangeKey, snapshotFigures, summaryChangeKey, type ImportSnapshot } from '../lib/histories';
import { dashId } from '../lib/ids';
import { pageForm, type KnowledgeSummary } from '../lib/records';
import { currentUserScope } from './userScope';

let activeId: string | null = null;
let imports: ImportSnapshot[] = [];

const ignore = () => {};

function storeImportState(next: ImportSnapshot[], nextActive: string | null) {
  imports = next;
  activeId = nextActive;
  const userId = currentUserScope();
  if (!userId) return;
  for (const snapshot of imports)
    api.upsertSpotifyImport({ ...snapshot, userId, isActive: snapshot.id === activeId }).catch(ignore);
}

export const importsOf = (profileId?: string): ImportSnapshot[] =>
  profileId === undefined ? imports : imports.filter((s) => s.profileId === profileId);

export const activeImport = (): ImportSnapshot | null =>
  imports.find((s) => s.id === activeId) ?? imports[0] ?? null;

export function activateImport(id: string): ImportSnapshot | null {
  const snapshot = imports.find((s) => s.id === id);
  if (!snapshot) return null;
  storeImportState(imports, id);
  const userId = currentUserScope();
  if (userId) api.setActiveSpotifyImport(userId, id).catch(ignore);
  return snapshot;
}

export interface SnapshotInput {
  profileId: string;
  profileName: string;
  displayName: string | null;
  avatarUrl: string | null;
  knowledge: KnowledgeSummary;
}

export function addImportSnapshot({ profileId, profileName, displayName, avatarUrl, knowledge }: SnapshotInput) {
  const figures = snapshotFigures(knowledge);
  const active = imports.find((s) => s.id === activeId);
  if (active && active.profileId === profileId && snapshotChangeKey(active) === summaryChangeKey(knowledge)) {
    const updated = { ...active, profileName, displayName, avatarUrl, ...figures };
    storeImportState(imports.map((s) => (s === active ? updated : s)), activeId);
    return imports;
  }
  const snapshot: ImportSnapshot = {
    id: dashId('s'),
    profileId,
    profileName,
    displayName,
    avatarUrl,
    savedAt: Date.now(),
    ...figures,
  };
  storeImportState([snapshot, ...imports].slice(0, maxImports), snapshot.id);
  return imports;
}

function forgetWhere(drop: (s: ImportSnapshot) => boolean) {
  const next = imports.filter((s) => !drop(s));
  const nextActive = next.some((s) => s.id === activeId) ? activeId : (next[0]?.id ?? null);
  storeImportState(next, nextActive);
  return imports;
}

export const forgetImport = (id: string) => forgetWhere((s) => s.id === id);
export const forgetProfileImports = (profileId: string) => forgetWhere((s) => s.profileId === profileId);
export const clearImports = () => forgetWhere(() => true);

export function resetImportHistory(): void {
  activeId = null;
  imports = [];
}

export async function loadImportsFromDb(): Promise<void> {
  const userId = currentUserScope();
  if (!userId) {
    resetImportHistory();
    return;
  }
  try {
    const stored = await api.listSpotifyImports(userId);
    imports = stored.map(pageForm);
    activeId = (stored.find((s) => s.isActive) ?? stored[0])?.id ?? null;
  } catch {
    // The state stays as it was.
  }
}
