// The window's transport of the page bridge (src/host/bridge.js): calls go to the view's script
// message handler "tunegrove" and come back as its reply; events arrive through
// window.__TUNEGROVE_EVENT__, which the window calls; local files come from the window's loopback
// listener at `settings.fileBase`.

/* exported makeTransport */
function makeTransport(settings) {
  const fileBase = settings.fileBase;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tunegrove;
  if (!handler) return null;

  // Work on an answer's pieces pauses once it has run this long, until the page's next frame is
  // drawn (a task alone does not make one: WebKit draws when its own timer says), or at most 50
  // ms where none comes (a hidden window draws none).
  const sliceMs = 30;
  const afterNextFrame = () =>
    new Promise((resolve) => {
      let frame = 0;
      const timer = setTimeout(() => {
        cancelAnimationFrame(frame);
        resolve();
      }, 50);
      frame = requestAnimationFrame(() => {
        clearTimeout(timer);
        setTimeout(resolve, 0);
      });
    });

  /**
   * The value of a large answer, which the window keeps in pieces (src/host/answer_pieces.hpp):
   * all asked for at once (a reply waits for the window's next turn, often a frame away; the
   * window hands them out a millisecond apart, so frames are drawn between), each parsed in
   * turn, adding items to an array or members to an object of the value.
   */
  async function joinPieces({ pieces: id, count }) {
    const texts = Array.from({ length: count }, (_, index) => handler.postMessage(JSON.stringify({ kind: 'piece', id, index })));
    let root;
    let since = performance.now();
    for (const next of texts) {
      const text = await next;
      if (performance.now() - since > sliceMs) {
        await afterNextFrame();
        since = performance.now();
      }
      const piece = JSON.parse(text);
      // A piece the window no longer keeps comes as a refusal, which the call then gives.
      if (!piece || !Array.isArray(piece.at)) return piece && typeof piece.err === 'string' ? piece : { err: 'answer piece unreadable' };
      if (root === undefined) root = piece.add ? [] : {};
      let target = root;
      for (const step of piece.at) target = target[step];
      if (piece.add) {
        for (const item of piece.add) target.push(item);
      } else {
        // Defined, not assigned: a member named __proto__ stays a member, as JSON.parse makes it.
        for (const key of Object.keys(piece.set))
          Object.defineProperty(target, key, { value: piece.set[key], writable: true, enumerable: true, configurable: true });
      }
    }
    return root;
  }

  // Calls travel as JSON text: WebKit copies a string across at once, where an object graph is
  // walked on both sides of the process boundary. A large answer comes in pieces.
  function send(kind, pieces) {
    return handler.postMessage(pieces.join('')).then((text) => {
      const answer = JSON.parse(text);
      return answer && typeof answer.pieces === 'number' ? joinPieces(answer) : answer;
    });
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
