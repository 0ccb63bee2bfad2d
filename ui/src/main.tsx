import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './app/AppShell';
import { ErrorBoundary, ErrorScreen, installGlobalLogs } from './app/ErrorScreen';
import './app/fonts.css';
import { PrefsProvider } from './stores/prefs';
import { UserSessionProvider } from './stores/session';
import './styles/index.css';
import { FxProvider } from './widgets/fx';

const root = document.getElementById('root');
if (!root) throw new Error('Pas de #root');

installGlobalLogs();

// The faces the gate is drawn with are fetched now, beside the first render, instead of at the
// gate's first layout: the gate is then laid out once, in its own fonts, not again a frame later.
for (const face of ['800 1em Syne', '400 1em "IBM Plex Sans"', '600 1em "IBM Plex Sans"', '700 1em "IBM Plex Sans"'])
  void document.fonts.load(face).catch(() => undefined);

function mount(container: HTMLElement, page: ReactNode) {
  createRoot(container).render(<StrictMode>{page}</StrictMode>);
}

// The widget and screen labs exist only in debug builds; elsewhere the constant drops them from the bundle.
if (__WIDGET_LAB__ && location.hash.startsWith('#widget-lab'))
  void import('./features/widget-lab').then(({ WidgetLab }) => mount(root, <WidgetLab />));
// The screen lab: the local screens for a throwaway user, inside the providers.
else if (__WIDGET_LAB__ && location.hash.startsWith('#screen-lab'))
  void import('./features/screen-lab').then(({ ScreenLab }) =>
    mount(
      root,
      <UserSessionProvider>
        <PrefsProvider>
          <FxProvider>
            <ScreenLab />
          </FxProvider>
        </PrefsProvider>
      </UserSessionProvider>,
    ),
  );
else
  try {
    mount(
      root,
      <ErrorBoundary>
        <UserSessionProvider>
          <PrefsProvider>
            <FxProvider>
              <AppShell />
            </FxProvider>
          </PrefsProvider>
        </UserSessionProvider>
      </ErrorBoundary>,
    );
  } catch (error) {
    root.replaceChildren();
    mount(root, <ErrorScreen error={error} />);
  }
