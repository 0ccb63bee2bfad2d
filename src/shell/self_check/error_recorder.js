// At document start, for the self-check's walk: what goes wrong in the page, kept in
// window.__walkErrors.

(function recordErrors() {
  window.__walkErrors = [];
  const keep = (text) => window.__walkErrors.length < 50 && window.__walkErrors.push(text);
  window.addEventListener('error', (event) => {
    if (event.target === window) keep('error: ' + event.message);
    else if (event.target && event.target.tagName) keep('load: ' + event.target.tagName + ' ' + (event.target.src || event.target.href || ''));
  }, true);
  window.addEventListener('unhandledrejection', (event) => keep('rejection: ' + String(event.reason)));
  const consoleError = console.error.bind(console);
  console.error = (...parts) => {
    keep('console: ' + parts.map(String).join(' '));
    consoleError(...parts);
  };
})();
