import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

type Props = {
  className: string;
  label: string;
  /** Called by the backdrop; none keeps the dialog open (while it writes). */
  onBackdrop?: () => void;
  children: ReactNode;
};

/** A modal sheet at the end of the body, so no screen's transform or blur captures it. */
export function Overlay({ className, label, onBackdrop, children }: Props) {
  return createPortal(
    <div className={`overlay ${className}`}>
      <button type="button" className="overlay-backdrop" aria-label="Fermer" tabIndex={-1} onClick={onBackdrop} />
      <div className="overlay-panel" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>,
    document.body,
  );
}

/** Key presses inside a text field belong to that field. */
export const typingIn = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable);
