import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { TestProbe } from './app/TestProbe';
import { PrefsProvider } from './stores/prefs';
import { UserSessionProvider } from './stores/session';
import { FxProvider } from './widgets/fx';
import './styles.css';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <UserSessionProvider>
        <PrefsProvider>
          <FxProvider>
            <App />
            <TestProbe />
          </FxProvider>
        </PrefsProvider>
      </UserSessionProvider>
    </StrictMode>,
  );
}
