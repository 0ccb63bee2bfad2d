// The settings sheet over the real preference provider: perf mode by hand or by button, the
// show mode restoring effects only, the disabled toast volume, and the full reset.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PrefsProvider } from '../../stores/prefs';
import { SettingsSheet } from './SettingsSheet';

// Loaded machines stretch the first render and its skeleton.
vi.setConfig({ testTimeout: 20_000 });

const switches = [
  'Curseur magnétique',
  'Impacts au clic',
  'Cadres animés',
  'Lueur des boutons',
  'Fond atmosphère',
  'Effets du rail',
  'Texte scramble',
  'Interactions jouables',
];

const toggle = (label: string) => screen.getByRole('switch', { name: new RegExp(`^${label}`) });
const slider = (label: string) => screen.getByLabelText(new RegExp(`^${label}`)) as HTMLInputElement;

async function open() {
  render(
    <PrefsProvider>
      <SettingsSheet open close={() => {}} />
    </PrefsProvider>,
  );
  await screen.findByRole('group', { name: 'Basculer les effets' }, { timeout: 5000 });
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('the settings sheet', () => {
  it('enters perf mode when every effect and the sound are switched off by hand; the toasts switch does not count', async () => {
    await open();
    expect(screen.getByText('Tout allumé')).toBeTruthy();
    for (const label of switches) if (toggle(label).getAttribute('aria-checked') === 'true') fireEvent.click(toggle(label));
    expect(screen.getByText('Tout allumé')).toBeTruthy();
    fireEvent.click(toggle('Son « poc »'));
    expect(screen.getByText('Animations coupées')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Perf/ }).getAttribute('aria-pressed')).toBe('true');
    expect(toggle('Toasts à l’écran').getAttribute('aria-checked')).toBe('true');
    expect(slider('Volume des toasts').disabled).toBe(true);
    expect(document.documentElement.getAttribute('data-fx-perf')).toBe('on');
  });

  it('restores the effects with Spectacle and leaves volumes, duration and toasts alone', async () => {
    await open();
    fireEvent.change(slider('Volume de la musique'), { target: { value: '0.5' } });
    fireEvent.change(screen.getByLabelText('Durée des toasts'), { target: { value: '5000' } });
    fireEvent.change(slider('Intensité des effets'), { target: { value: '0.6' } });
    fireEvent.click(toggle('Toasts à l’écran'));
    fireEvent.click(screen.getByRole('button', { name: /Perf/ }));
    expect(screen.getByText('Animations coupées')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Spectacle/ }));
    expect(screen.getByText('Tout allumé')).toBeTruthy();
    expect(slider('Intensité des effets').value).toBe('1');
    expect(slider('Volume de la musique').value).toBe('0.5');
    expect((screen.getByLabelText('Durée des toasts') as HTMLSelectElement).value).toBe('5000');
    expect(toggle('Toasts à l’écran').getAttribute('aria-checked')).toBe('false');
  });

  it('resets every preference to its default', async () => {
    await open();
    fireEvent.click(toggle('Fond atmosphère'));
    fireEvent.change(slider('Volume des toasts'), { target: { value: '0.9' } });
    fireEvent.click(screen.getByText('Réinitialiser tout'));
    expect((screen.getByLabelText('Durée des toasts') as HTMLSelectElement).selectedOptions[0].textContent).toBe('Normal — 12 s');
    expect(screen.getAllByText('80%')).toHaveLength(1);
    expect(screen.getByText('38%')).toBeTruthy();
    expect(screen.getByText('100%')).toBeTruthy();
    expect(toggle('Fond atmosphère').getAttribute('aria-checked')).toBe('false');
  });
});
