import { type RefObject, useEffect } from 'react';

const focusable =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The open modal dialogs, the last opened on top: only the top one keeps the keys and the page.
const openDialogs: HTMLElement[] = [];

const liveRegion = '[aria-live]';

/**
 * Makes everything of the page but the way down to `dialog` inert; returns what puts it back.
 * Live regions (the toasts) stay out of it, so what they say while the dialog is open is still read.
 */
function inertAround(dialog: HTMLElement): () => void {
  const made: HTMLElement[] = [];
  const makeInert = (el: Element) => {
    if (!(el instanceof HTMLElement) || el.inert || el.matches(liveRegion)) return;
    if (el.querySelector(liveRegion)) {
      for (const child of Array.from(el.children)) makeInert(child);
      return;
    }
    el.inert = true;
    made.push(el);
  };
  for (let node: HTMLElement = dialog; node.parentElement && node !== document.body; node = node.parentElement)
    for (const sibling of Array.from(node.parentElement.children)) if (sibling !== node) makeInert(sibling);
  return () => {
    for (const el of made) el.inert = false;
  };
}

/**
 * While `open`, Tab and Shift+Tab go round the controls of `dialog` instead of leaving it for the
 * page behind, which is inert meanwhile; once it closes, the focus goes back to what had it before
 * it opened. A dialog opened over another takes both over until it closes.
 */
export function useDialogFocus(open: boolean, dialog: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = dialog.current;
    if (!open || !element) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(element);
    const release = inertAround(element);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || openDialogs.at(-1) !== element) return;
      const items = Array.from(element.querySelectorAll<HTMLElement>(focusable)).filter((el) => el.offsetParent !== null);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const at = document.activeElement;
      const wrapTo = !element.contains(at) ? (e.shiftKey ? last : first) : e.shiftKey && at === first ? last : !e.shiftKey && at === last ? first : null;
      if (!wrapTo) return;
      e.preventDefault();
      wrapTo.focus();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      release();
      openDialogs.splice(openDialogs.indexOf(element), 1);
      if (before?.isConnected) before.focus();
    };
  }, [open, dialog]);
}
