// The page bridge `window.__TUNEGROVE__` (commands, events, local-file addresses, folder picker,
// opener, dialogs), the link-click opener and the replacement of `alert` and `confirm`, over one
// transport: the window's (src/shell/window_transport.js) or the --serve form's
// (src/host/serve_transport.js). The shell runs it before any script of the page; page_script()
// calls installBridge(makeTransport(settings)) inside one strict function.
// ui/src/test/fakeBridge.ts stands in for this bridge in the page's tests: what a call resolves
// or rejects with here must match there.

/* exported installBridge */
function installBridge(transport) {
  if (!transport || Object.prototype.hasOwnProperty.call(window, '__TUNEGROVE__')) return;

  const listeners = new Map();
  let eventsReady = null;

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const callback of Array.from(set)) {
      try {
        callback(payload);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  function settle(answer) {
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    throw answer && typeof answer.err === 'string' ? answer.err : String(answer && answer.err);
  }

  function asText(value, given) {
    return given ? String(value) : '';
  }

  const bridge = Object.freeze({
    invoke(cmd, args) {
      if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
      return transport.post('invoke', { cmd, args: args === undefined || args === null ? {} : args }).then(settle);
    },
    // The arguments already written, as the pieces of one JSON text: a large call (a whole
    // library) is written by the page in slices between other work instead of in one long task.
    invokePieces(cmd, argsPieces) {
      if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
      if (!Array.isArray(argsPieces) || !argsPieces.every((piece) => typeof piece === 'string'))
        return Promise.reject('arguments must be pieces of JSON text');
      const head = '{"kind":"invoke","cmd":' + JSON.stringify(cmd) + ',"args":';
      return transport.send('invoke', [head, ...argsPieces, '}']).then(settle);
    },
    listen(event, callback) {
      if (typeof callback !== 'function') return Promise.reject('listener must be a function');
      if (!eventsReady) {
        eventsReady = Promise.resolve(transport.startEvents(deliver)).catch((error) => {
          eventsReady = null;
          throw error;
        });
      }
      return eventsReady.then(() => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        const entry = (payload) => callback(payload);
        listeners.get(event).add(entry);
        return () => {
          const set = listeners.get(event);
          if (set) set.delete(entry);
        };
      });
    },
    fileUrl(path) {
      return transport.fileUrl(String(path));
    },
    pickFolder(options) {
      const o = options || {};
      return transport.post('pick_folder', { title: o.title ? String(o.title) : '', recursive: !!o.recursive }).then(settle);
    },
    openUrl(url) {
      return transport.post('open_url', { url: String(url) }).then(settle);
    },
    message(text, options) {
      return Promise.resolve(transport.message(String(text), options || {}));
    },
    confirm(text, options) {
      return Promise.resolve(transport.confirm(String(text), options || {})).then((answer) => answer === true);
    },
  });

  Object.defineProperty(window, '__TUNEGROVE__', { value: bridge, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__TUNEGROVE_EVENT__', { value: deliver, enumerable: false, configurable: false, writable: false });

  // alert returns at once; confirm gives a promise of the answer; prompt stays the view's own.
  window.alert = function alert(message) {
    bridge.message(asText(message, arguments.length > 0)).catch(() => {});
  };
  window.confirm = function confirm(message) {
    return bridge.confirm(asText(message, arguments.length > 0));
  };

  // Links meant for a new window (or opened with Ctrl or Shift) go to the system browser.
  const outside = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node && node.tagName && node.tagName.toUpperCase() === 'A');
    if (!link) return;
    const href = typeof link.href === 'string' ? link.href : link.href && link.href.baseVal;
    if (!href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let protocol;
    try {
      protocol = new URL(href, document.baseURI).protocol;
    } catch (_) {
      return;
    }
    if (!outside.has(protocol)) return;
    event.preventDefault();
    bridge.openUrl(href).catch(() => {});
  });
}
