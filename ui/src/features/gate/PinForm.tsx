import { type FormEvent, useState } from 'react';
import { Field } from '../../widgets';

interface Props {
  name: string;
  /** Resolves whether the text was right; a wrong one empties the field and says so. */
  verify: (text: string) => Promise<boolean>;
  onCancel?: () => void;
  submitClass?: string;
  /** What the secret is asked for, said above the field when it is not to enter. */
  lead?: string;
}

/** The lead of the form that deletes a protected profile. */
export const deleteLead = (name: string) => `Pour supprimer le profil ${name}, saisis son PIN / mot de passe.`;

/** The PIN or password of a protected profile, typed into a masked field. */
export function PinForm({ name, verify, onCancel, submitClass = 'btn-primary', lead }: Props) {
  const [text, setText] = useState('');
  const [wrong, setWrong] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (await verify(text)) return;
    setText('');
    setWrong(true);
  };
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
      {wrong && (
        <p className="error-line" role="alert">
          PIN / mot de passe incorrect.
        </p>
      )}
      <div className="gate-pin-actions">
        {onCancel && (
          <button type="button" className="btn-ghost" onClick={onCancel}>
            Annuler
          </button>
        )}
        <button type="submit" className={submitClass} disabled={!text}>
          Valider
        </button>
      </div>
    </form>
  );
}
