import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { AnalysisMeta } from '../../lib/histories';
import { LocalHistoryCard } from './LocalHistoryView';

afterEach(cleanup);

const meta = (fields: Partial<AnalysisMeta>): AnalysisMeta => ({
  id: 'a-1',
  root: '/home/ana/Musique/Rock/Live',
  savedAt: Date.now() - 90_000,
  selectedFolder: 'Rock',
  mode: 'move',
  fileCount: 12,
  unreadCount: 1,
  unknownCount: 2,
  lookedUpCount: 3,
  sortedPercent: 85,
  folderCount: 4,
  groupCount: 5,
  durationSecs: 3700,
  topGenres: Array.from({ length: 10 }, (_, i) => ({ genre: `G${i}`, folder: `G${i}`, count: 10 - i })),
  detectionLog: [],
  ...fields,
});

describe('a history card', () => {
  it.each([
    [85, 'Objectif 85% atteint'],
    [84, 'Objectif ≥ 85%'],
  ])('at %i %% reads %s', async (percent, goal) => {
    await act(async () => {
      render(<LocalHistoryCard lib={meta({ sortedPercent: percent })} active index={0} onOpen={() => {}} onForget={() => {}} />);
    });
    expect(screen.getByText(goal)).toBeTruthy();
  });

  it('shows its badges, figures and at most 8 genre chips', async () => {
    await act(async () => {
      render(<LocalHistoryCard lib={meta({})} active index={0} onOpen={() => {}} onForget={() => {}} />);
    });
    expect(screen.getAllByText(/^(Ouverte|Déplacer|il y a 2 min)$/).map((e) => e.textContent)).toEqual(['Ouverte', 'Déplacer', 'il y a 2 min']);
    expect(screen.getByText('1 h 1 min')).toBeTruthy();
    expect(screen.getByText('+2')).toBeTruthy();
    expect(screen.getByText('/home/…/Rock/Live')).toBeTruthy();
    expect(screen.getByText('Dossier ouvert : Rock')).toBeTruthy();
  });
});
