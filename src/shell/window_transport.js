// The window's transport of the page bridge (src/host/bridge.js): calls go to the view's script
// message handler "tunegrove" and come back as its reply; events arrive through
// window.__TUNEGROVE_EVENT__, which the window calls; local files come from the window's loopback
// listener at `settings.fileBase`.

/* exported makeTransport */
function makeTransport(settings) {
  const fileBase = settings.fileBase;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tunegrove;
  if (!handler) return null;

  // Calls travel as JSON text: WebKit copies a string across at once, where an object graph is
  // walked on both sides of the process boundary.
  function send(kind, pieces) {
    return handler.postMessage(pieces.join('')).then((answer) => JSON.parse(answer));
  }

  function post(kind, body) {
    return send(kind, [JSON.stringify(Object.assign({ kind }, body))]);
  }

  const transport = {
    post,
    send,
    startEvents() {
      return Promise.resolve();
    },
    fileUrl(path) {
      return fileBase + encodeURIComponent(path);
    },
    message(text, options) {
      return post('message', { text, title: options.title || '', level: options.kind || 'info' }).then(() => undefined);
    },
    confirm(text, options) {
      return post('confirm', { text, title: options.title || '', level: options.kind || '' }).then((a) => a.ok === true);
    },
  };

  return transport;
}
