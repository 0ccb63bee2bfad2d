import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import './app/fonts.css';
import './styles/index.css';

const root = document.getElementById('root');

function mount(container: HTMLElement, page: ReactNode) {
  createRoot(container).render(<StrictMode>{page}</StrictMode>);
}

if (root) {
  // The widget lab exists only in debug builds; elsewhere the constant drops it from the bundle.
  if (__WIDGET_LAB__ && location.hash.startsWith('#widget-lab'))
    void import('./features/widget-lab').then(({ WidgetLab }) => mount(root, <WidgetLab />));
  else mount(root, <App />);
}
