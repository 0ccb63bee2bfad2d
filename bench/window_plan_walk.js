// The walk the window's self-check runs for bench/71-window-plan.sh, in the page of the real
// window (`walkStep(step)`, see tests/window/walk.js): a person created at the gate, the local
// screen, then the folder the picker answers scanned once and again `scans - 1` times with
// "Actualiser l’analyse". For each scan: the time from its answer reaching the page (the
// window's reply to the bridge's message) to the plan drawn, and the longest gap between two
// frames meanwhile, the one across the answer's arrival included, and how many frames were drawn.
// The step after the last returns them.

const walk = (window.__walk = window.__walk || { person: 'Banc', draws: [] });
const scans = 3;

const q = (selector) => document.querySelector(selector);
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const view = () => q('.app-frame')?.getAttribute('data-view');
const button = (pattern) => Array.from(document.querySelectorAll('button')).find((b) => pattern.test((b.getAttribute('aria-label') || b.textContent).trim()));
const planDrawn = () => q('.folder-detail .track-row') && q('.plan-panel .folder-row') && !q('.analysis-feed');

// The bridge keeps the view's message handler; its replies are watched on the handler itself.
function watchAnswers() {
  if (walk.watching) return;
  walk.watching = true;
  const handler = window.webkit.messageHandlers.tunegrove;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    const scan = typeof text === 'string' && text.includes('"cmd":"scan_local_library"');
    return post(text).then((answer) => {
      // A large answer first comes as the count of its pieces and its size (src/shell/window_page_calls.cpp).
      if (scan) walk.answer = { at: performance.now(), chars: JSON.parse(answer).bytes ?? answer.length };
      return answer;
    });
  };
}

/** Scans (or rescans) and times the answer to the plan drawn. */
async function timedScan(control) {
  walk.answer = null;
  // Frames are watched from the click on: the gap across the answer's arrival (the page held
  // while the answer crosses) counts as well.
  let longest = 0;
  let last = 0;
  let drawnAt = 0;
  let drawnFrames = 0;
  const drawn = new Promise((resolve) => {
    const frame = (now) => {
      if (walk.answer && now >= walk.answer.at) {
        longest = Math.max(longest, now - last);
        drawnFrames++;
        if (planDrawn()) {
          drawnAt = performance.now();
          resolve();
          return;
        }
      }
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  control.click();
  if (!(await until(() => walk.answer, 200_000))) throw new Error('no scan answer');
  const { at, chars } = walk.answer;
  await drawn;
  walk.draws.push({ ms: Math.round(drawnAt - at), longestFrameMs: Math.round(longest), chars, frames: drawnFrames });
  // The history write of the analysis (after 450 ms, then its save) is over before the next scan.
  await wait(4000);
}

const screens = [
  { name: 'gate', ready: () => q('.gate-title') },
  {
    name: 'home',
    enter: async () => {
      const input = await until(() => q('input[placeholder="ex. Orvel"]'));
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, walk.person);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await frames();
      button(/^Allumer Tunegrove$/).click();
    },
    ready: () => view() === 'home' && q('.app-frame')?.getAttribute('data-session') === 'open',
  },
  {
    name: 'local',
    enter: () => button(/^Analyser et classer la musique sur ton PC$/).click(),
    ready: () => view() === 'local' && button(/^Choisir (un dossier de musique|un autre dossier)/),
  },
  {
    name: 'plan',
    enter: async () => {
      watchAnswers();
      await timedScan(button(/^Choisir (un dossier de musique|un autre dossier)/));
      for (let i = 1; i < scans; i++) await timedScan(await until(() => button(/^Actualiser l’analyse$/)));
    },
    ready: planDrawn,
    wait: 30_000,
  },
];

async function walkStep(step) {
  if (step >= screens.length) return { done: true, draws: walk.draws, errors: window.__walkErrors || [] };
  const screen = screens[step];
  let failed = null;
  try {
    if (screen.enter) await screen.enter();
  } catch (error) {
    failed = String(error);
  }
  const ready = !failed && !!(await until(screen.ready, screen.wait || 10000));
  await frames();
  return { screen: screen.name, ready, failed };
}
