import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { TestProbe } from './app/TestProbe';
import './app/fonts.css';
import { PrefsProvider } from './stores/prefs';
import { UserSessionProvider } from './stores/session';
import './styles/index.css';
import { FxProvider } from './widgets/fx';

const root = document.getElementById('root');

function mount(container: HTMLElement, page: ReactNode) {
  createRoot(container).render(<StrictMode>{page}</StrictMode>);
}

if (root) {
  // The widget lab exists only in debug builds; elsewhere the constant drops it from the bundle.
  if (__WIDGET_LAB__ && location.hash.startsWith('#widget-lab'))
    void import('./features/widget-lab').then(({ WidgetLab }) => mount(root, <WidgetLab />));
  // Same for the screen lab: the local screens for a throwaway user, inside the providers.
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
    mount(
      root,
      <UserSessionProvider>
        <PrefsProvider>
          <FxProvider>
            <App />
            <TestProbe />
          </FxProvider>
        </PrefsProvider>
      </UserSessionProvider>,
    );
}
