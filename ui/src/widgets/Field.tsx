import type { InputHTMLAttributes, ReactNode, SelectHTMLAttributes } from 'react';

/* Every text field and select of the page is built here, so its box is drawn on the control
   itself: a wrapper carrying the box leaves the browser's own inset box inside it. */

interface Caption {
  /** The caption shown above the control; clicking it focuses the control. */
  label: ReactNode;
  /** Extra class of the caption-and-control wrapper, for its place in a screen's layout. */
  className?: string;
}

type FieldProps = Caption & Omit<InputHTMLAttributes<HTMLInputElement>, 'className'>;
type SelectFieldProps = Caption & Omit<SelectHTMLAttributes<HTMLSelectElement>, 'className'>;

const wrapperClass = (extra?: string) => (extra ? `field-label ${extra}` : 'field-label');

/** A captioned text field (text, password, email, search…). */
export function Field({ label, className, ...input }: FieldProps) {
  return (
    <label className={wrapperClass(className)}>
      <span>{label}</span>
      <input className="field" {...input} />
    </label>
  );
}

/** A captioned select; its options are the children. */
export function SelectField({ label, className, children, ...select }: SelectFieldProps) {
  return (
    <label className={wrapperClass(className)}>
      <span>{label}</span>
      <select className="field" {...select}>
        {children}
      </select>
    </label>
  );
}
