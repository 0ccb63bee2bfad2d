import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it } from 'vitest';
import { App } from './App';


it('mounts the empty frame in place of the boot text', async () => {
  document.body.innerHTML = '<div id="root"><p id="boot-fallback">Chargement Tunegrove…</p></div>';
  const container = document.getElementById('root')!;
  const root = createRoot(container);
  await act(async () => root.render(<App />));
  expect(container.querySelector('#boot-fallback')).toBeNull();
  expect(container.querySelector('main.app-shell')).not.toBeNull();
  act(() => root.unmount());
});
