// For the frame count of a screen other than the gate: a person enters at the gate, then goes to
// `screen` through the rail. The JSON text of {shown}, once the screen's entrances are over.

/* global until, wait */
/* exported showScreen */
async function showScreen(screen) {
  const railLabels = {
    local: 'Analyser et classer la musique sur ton PC',
    spotify: 'Importer tes likes pour enrichir le dictionnaire de genres',
  };
  const view = () => document.querySelector('.app-frame')?.getAttribute('data-view');
  const button = (label) =>
    Array.from(document.querySelectorAll('button')).find((b) => b.getAttribute('aria-label') === label || b.textContent.trim() === label);
  const input = await until(() => document.querySelector('input[placeholder="ex. Orvel"]'));
  if (!input) return JSON.stringify({ shown: false });
  // React reads the value through the element's own setter.
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Banc');
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await wait(100);
  button('Allumer Tunegrove')?.click();
  await until(() => view() === 'home' && document.querySelector('.app-frame').getAttribute('data-session') === 'open', 20000);
  if (railLabels[screen]) {
    button(railLabels[screen])?.click();
    await until(() => view() === screen, 10000);
  }
  await wait(1500);
  return JSON.stringify({ shown: view() === screen });
}
