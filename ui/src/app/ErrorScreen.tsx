import { Component, type ReactNode } from 'react';

const errorStyle = {
  margin: '1.5rem',
  padding: '1rem',
  color: '#ff8a7a',
  background: '#120405',
  whiteSpace: 'pre-wrap',
  font: '12px Consolas, monospace',
} as const;

export function ErrorScreen({ error }: { error: unknown }) {
  const text = error instanceof Error ? `${error.message}\n\n${error.stack ?? ''}` : String(error);
  return <pre style={errorStyle}>{text}</pre>;
}

/** Keeps the first render failure below it and shows it for the rest of the page's life. */
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean; error: unknown }> {
  state = { failed: false, error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { failed: true, error };
  }

  render() {
    return this.state.failed ? <ErrorScreen error={this.state.error} /> : this.props.children;
  }
}

/** Uncaught errors and rejections go to the console only. */
export function installGlobalLogs(): void {
  window.addEventListener('error', (event) => console.error('[Tunegrove]', event.error ?? event.message));
  window.addEventListener('unhandledrejection', (event) => console.error('[Tunegrove rejection]', event.reason));
}
