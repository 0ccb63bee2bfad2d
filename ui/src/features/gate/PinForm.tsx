import { type FormEvent, useEffect, useState } from 'react';
import { errorText } from '../../core/errors';
import { unlockWaitSecs, unlockWaitText } from '../../lib/unlockWait';
import { Field } from '../../widgets';

interface Props {
  name: string;
  /**
   * Resolves whether the text was right; a wrong one empties the field and says so. A rejection
   * is the core's refusal, said as it came; while the core makes the profile wait after wrong
   * PINs, the form counts the wait down and takes no text.
   */
  verify: (text: string) => Promise<boolean>;
  onCancel?: () => void;
  submitClass?: string;
  /** What the secret is asked for, said above the field when it is not to enter. */
  lead?: string;
}

/** The lead of the form that deletes a protected profile. */
export const deleteLead = (name: string) => `Pour supprimer le profil ${name}, saisis son PIN / mot de passe.`;

/** Seconds left until `end` (a Date.now() instant), counted each second; 0 once it has passed. */
function useSecondsLeft(end: number | null): number {
  const left = () => (end === null ? 0 : Math.max(0, Math.ceil((end - Date.now()) / 1000)));
  const [secs, setSecs] = useState(left);
  useEffect(() => {
    setSecs(left());
    if (end === null) return;
    const timer = window.setInterval(() => {
      const now = left();
      setSecs(now);
      if (now === 0) window.clearInterval(timer);
    }, 1000);
    return () => window.clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `left` reads `end` and the clock: only a new end restarts the count
  }, [end]);
  return secs;
}

/** The PIN or password of a protected profile, typed into a masked field. */
export function PinForm({ name, verify, onCancel, submitClass = 'btn-primary', lead }: Props) {
  const [text, setText] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);
  const [waitEnd, setWaitEnd] = useState<number | null>(null);
  const waitLeft = useSecondsLeft(waitEnd);
  const waiting = waitLeft > 0;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (waiting) return;
    let message: string;
    try {
      if (await verify(text)) return;
      message = 'PIN / mot de passe incorrect.';
    } catch (error) {
      message = errorText(error);
    }
    setText('');
    const secs = unlockWaitSecs(message);
    setWaitEnd(secs === null ? null : Date.now() + secs * 1000);
    setRefusal(secs === null ? message : null);
  };
  const said = waiting ? unlockWaitText(waitLeft) : refusal;
  return (
    <form className="gate-form gate-pin" onSubmit={(e) => void submit(e)}>
      {lead && <p className="gate-pin-lead">{lead}</p>}
      <Field
        label={`PIN / mot de passe pour ${name}`}
        type="password"
        autoFocus
        autoComplete="current-password"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {said && (
        <p className="error-line" role="alert">
          {said}
        </p>
      )}
      <div className="gate-pin-actions">
        {onCancel && (
          <button type="button" className="btn-ghost" onClick={onCancel}>
            Annuler
          </button>
        )}
        <button type="submit" className={submitClass} disabled={!text || waiting}>
          Valider
        </button>
      </div>
    </form>
  );
}
