import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../../widgets';

type Props = {
  className: string;
  label: string;
  /** Called by the backdrop; none keeps the dialog open (while it writes). */
  onBackdrop?: () => void;
  children: ReactNode;
};

/** A modal sheet at the end of the body, so no screen's transform or blur captures it; it keeps the focus. */
export function Overlay({ className, label, onBackdrop, children }: Props) {
  const panel = useRef<HTMLDivElement>(null);
  // Tab stays in the sheet and the page behind is inert; on closing, the focus goes back. Taken
  // before the sheet takes the focus, so it returns to the control that opened it.
  useDialogFocus(true, panel);
  // Focus leaves the button that opened the sheet, so Space or Enter cannot press it again behind.
  useEffect(() => panel.current?.focus({ preventScroll: true }), []);
  return createPortal(
    <div className={`overlay ${className}`}>
      <button type="button" className="overlay-backdrop" aria-label="Fermer" tabIndex={-1} onClick={onBackdrop} />
      <div ref={panel} className="overlay-panel" role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        {children}
      </div>
    </div>,
    document.body,
  );
}

/** Key presses inside a text field belong to that field. */
export const typingIn = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable);
