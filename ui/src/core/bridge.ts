// The page's only road to the core: the bridge object that the shell (the window, or the
// --serve form) installs on the global window before any page script runs.

import { collectInSlices } from './frames';

export type Unlisten = () => void;

export interface DialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

export interface FolderPickOptions {
  title?: string;
  /** Asks the shell to grant the chosen folder's sub-folders as well. */
  recursive?: boolean;
}

export interface PageBridge {
  /** Resolves with the command's JSON result; rejects with the core's error text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** As `invoke`, with the arguments already written: the pieces of the JSON text of an object. */
  invokePieces(cmd: string, argsPieces: readonly string[]): Promise<unknown>;
  /** Resolves once the listener is registered, with its unsubscribe function. */
  listen(event: string, callback: (payload: unknown) => void): Promise<Unlisten>;
  /** The address through which the page may load a local file of a granted folder. */
  fileUrl(path: string): string;
  /** The chosen folder, or null when the dialog was cancelled. */
  pickFolder(options?: FolderPickOptions): Promise<string | null>;
  openUrl(url: string): Promise<void>;
  message(text: string, options?: DialogOptions): Promise<void>;
  confirm(text: string, options?: DialogOptions): Promise<boolean>;
}

export const bridgeKey = '__TUNEGROVE__';

/** The shell's bridge object, when the page runs inside one. */
export function pageBridge(): PageBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as Record<string, PageBridge | undefined>)[bridgeKey];
}

/** True when the page runs in the shell (window or --serve), fixed when the module loads. */
export const isDesktop: boolean = pageBridge() !== undefined;

function requireBridge(): PageBridge {
  const bridge = pageBridge();
  if (!bridge) throw new Error('Tunegrove bridge unavailable');
  return bridge;
}

/** Calls a core command by name; the promise rejects with the core's text unchanged. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = pageBridge();
  if (!bridge) return Promise.reject(new Error('Tunegrove bridge unavailable'));
  return bridge.invoke(cmd, args) as Promise<T>;
}

/**
 * As `invoke`, with the arguments given as the pieces of their JSON text: a call carrying a whole
 * library is written in slices between other work, then sent.
 */
export async function invokeInSlices<T = unknown>(cmd: string, argsPieces: Iterable<string>): Promise<T> {
  const bridge = pageBridge();
  if (!bridge) throw new Error('Tunegrove bridge unavailable');
  return (await bridge.invokePieces(cmd, await collectInSlices(argsPieces))) as T;
}

/** The entry of the users, session, preference and collection wrappers. */
export function callDb<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return invoke<T>(cmd, args);
}

/** Listens to a core event; resolves to the unsubscribe function once registered. */
export function listen<T = unknown>(event: string, callback: (payload: T) => void): Promise<Unlisten> {
  const bridge = pageBridge();
  if (!bridge) return Promise.reject(new Error('Tunegrove bridge unavailable'));
  return bridge.listen(event, callback as (payload: unknown) => void);
}

/** The local-file address of `path` (playback and pictures of granted folders). */
export function localFileUrl(path: string): string {
  return requireBridge().fileUrl(path);
}

export function pickFolder(options?: FolderPickOptions): Promise<string | null> {
  const bridge = pageBridge();
  if (!bridge) return Promise.resolve(null);
  return bridge.pickFolder(options);
}

export function showMessage(text: string, options?: DialogOptions): Promise<void> {
  return requireBridge().message(text, options);
}

export function askConfirm(text: string, options?: DialogOptions): Promise<boolean> {
  return requireBridge().confirm(text, options);
}
