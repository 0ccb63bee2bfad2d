// The transport of the --serve form (see bridge.js): calls as HTTP requests and events as an
// event stream on the page's own origin, and the page's own dialogs.

/* exported makeTransport */
function makeTransport() {
  const pageAlert = window.alert.bind(window);
  const pageConfirm = window.confirm.bind(window);
  const pagePrompt = window.prompt.bind(window);
  const base = location.origin + '/__tunegrove/';

  function post(kind, body) {
    return send(kind, [JSON.stringify(body)]).then((answer) => {
      // No folder dialog without a window: the path is asked in the page.
      if (kind === 'pick_folder' && answer && answer.ask) {
        const typed = pagePrompt(body.title || 'Dossier', '');
        return { ok: typed && typed.trim() ? typed.trim() : null };
      }
      return answer;
    });
  }

  // The body goes as a Blob of UTF-8 bytes: Chromium copies a string body of a large call (a
  // 50,000-track analysis saved to the history) on the page's thread several times slower, and
  // a body of many pieces is encoded piece by piece, the page's thread given back between them.
  const encoder = new TextEncoder();
  async function send(kind, pieces) {
    const parts = [];
    let since = performance.now();
    for (const piece of pieces) {
      parts.push(encoder.encode(piece));
      if (performance.now() - since > 12) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        since = performance.now();
      }
    }
    const response = await fetch(base + kind, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: new Blob(parts, { type: 'application/json' }),
    });
    return response.json();
  }

  const transport = {
    post,
    send,
    startEvents(deliver) {
      return new Promise((resolve, reject) => {
        const source = new EventSource(base + 'events');
        let opened = false;
        source.onopen = () => {
          opened = true;
          resolve();
        };
        source.onmessage = (message) => {
          const data = JSON.parse(message.data);
          deliver(data.event, data.payload);
        };
        source.onerror = () => {
          if (!opened) {
            source.close();
            reject('event stream unavailable');
          }
        };
      });
    },
    fileUrl(path) {
      return base + 'file/' + encodeURIComponent(path);
    },
    message(text) {
      return new Promise((resolve) => setTimeout(() => resolve(pageAlert(text)), 0)).then(() => undefined);
    },
    confirm(text) {
      return new Promise((resolve) => setTimeout(() => resolve(pageConfirm(text)), 0));
    },
  };

  return transport;
}
