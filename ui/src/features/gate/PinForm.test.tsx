// The PIN form's answers: a wrong text, the core's wait after wrong PINs counted down to the
// second (no text is taken meanwhile), and any other refusal said as it came.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PinForm } from './PinForm';

const nbsp = '\u00a0';
const wait = (when: string) => `Trop d’essais. Réessaie dans ${when}.`;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function tryText(verify: () => Promise<boolean>) {
  render(<PinForm name="Léa" verify={verify} onCancel={() => {}} />);
  const field = screen.getByLabelText('PIN / mot de passe pour Léa');
  fireEvent.change(field, { target: { value: 'mauvais' } });
  await act(async () => {
    fireEvent.submit(field.closest('form')!);
  });
  return field as HTMLInputElement;
}

const said = () => screen.queryByRole('alert')?.textContent ?? null;
const validate = () => screen.getByRole('button', { name: 'Valider' }) as HTMLButtonElement;
const later = (secs: number) =>
  act(() => {
    vi.advanceTimersByTime(secs * 1000);
  });

describe('the PIN form', () => {
  it.each([
    ['a wrong text', () => Promise.resolve(false), 'PIN / mot de passe incorrect.'],
    ['another refusal of the core', () => Promise.reject('Utilisateur introuvable.'), 'Utilisateur introuvable.'],
  ])('says %s until the next try', async (_why, verify, text) => {
    const field = await tryText(verify);
    expect(field.value).toBe('');
    expect(said()).toBe(text);
    later(5);
    expect(said()).toBe(text);
    fireEvent.change(field, { target: { value: 'encore' } });
    expect(validate().disabled).toBe(false);
  });

  it('counts the core’s wait down and takes no text until it has run out', async () => {
    const field = await tryText(() => Promise.reject(wait(`1${nbsp}min${nbsp}2${nbsp}s`)));
    expect(said()).toBe(wait(`1${nbsp}min${nbsp}2${nbsp}s`));
    fireEvent.change(field, { target: { value: 'encore' } });
    expect(validate().disabled).toBe(true);
    later(1);
    expect(said()).toBe(wait(`1${nbsp}min${nbsp}1${nbsp}s`));
    later(2);
    expect(said()).toBe(wait(`59${nbsp}s`));
    later(58);
    expect(said()).toBe(wait(`1${nbsp}s`));
    expect(validate().disabled).toBe(true);
    later(1);
    expect(said()).toBeNull();
    expect(validate().disabled).toBe(false);
  });
});
