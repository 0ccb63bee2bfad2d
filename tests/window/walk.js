// The window walk: run in the page of the real window, one step per call (`walkStep(step)`),
// with `music` the folder the picker answers. Each step shows one screen and returns
// {screen, …} for the window to photograph as <screen>.png; the step after the last returns
// {done: true, …} with what only the whole page shows (fonts, errors, links, navigation).
// One screen is one row of `screens`: how to get there, when it is drawn, how to leave it.
// A row may reach or leave its screen by real input (`input`, `leaveInput`): the step answers
// {input: [{click: [x, y]} | {key, ctrl}]}, the window sends those events through the display
// server, and calls the same step again.

const walk = (window.__walk = window.__walk || { person: 'Walk' });

// wait(ms) and until(test, ms = 10000) come with the window's smoke run.
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const q = (selector) => document.querySelector(selector);
const view = () => q('.app-frame')?.getAttribute('data-view');
const byLabel = (label) =>
  Array.from(document.querySelectorAll('button, a, [role=button]')).find(
    (el) => el.getAttribute('aria-label') === label || el.textContent.trim() === label,
  );
function press(label) {
  const target = byLabel(label);
  if (!target) throw new Error(`no control "${label}"`);
  target.click();
}
function type(input, value) {
  // React reads the value through the element's own setter.
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}
// The local screen stays mounted once visited: the one shown is the stage's unhidden screen.
const localScreen = () => q('.stage-screen:not([hidden]) .local-view, .stage-screen:not([hidden])');
const folderButton = () =>
  Array.from(localScreen()?.querySelectorAll('button') || []).find((b) => /^Choisir (un dossier de musique|un autre dossier)/.test((b.getAttribute('aria-label') || b.textContent).trim()));
function centre(el) {
  const box = el.getBoundingClientRect();
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
}
function realClick(label) {
  const target = byLabel(label);
  if (!target) throw new Error(`no control "${label}"`);
  return [{ click: centre(target) }];
}
const railTo = (label, id, ready = () => true) => ({
  enter: () => press(label),
  ready: () => view() === id && ready(),
});

const screens = [
  {
    // Drawn without GL, the copy of the home behind the gate shows as its picture, painted once.
    name: 'gate',
    ready: () => q('.gate-title') && (document.documentElement.dataset.paint !== 'software' || q('.stage-ghost-picture.is-drawn')),
  },
  {
    name: 'home',
    enter: async () => {
      type(await until(() => q('input[placeholder="ex. Orvel"]')), walk.person);
      await frames();
      press('Allumer Tunegrove');
    },
    ready: () => view() === 'home' && q('.home-title') && q('.app-frame')?.getAttribute('data-session') === 'open',
  },
  { name: 'local', ...railTo('Analyser et classer la musique sur ton PC', 'local', folderButton) },
  {
    name: 'local-plan',
    enter: () => {
      if (!folderButton()) throw new Error('no folder button on the local screen');
      folderButton().click();
    },
    ready: () => localScreen()?.querySelector('[aria-label="Résumé de l’analyse"]') && localScreen().querySelector('.folder-row'),
    wait: 60000,
  },
  {
    // The plan's own player, started by a real click, plays a scanned file in the view.
    name: 'local-preview',
    input: async () => {
      const play = localScreen()?.querySelector('.track-play');
      if (!play) throw new Error('no track to play in the plan');
      play.scrollIntoView({ block: 'center' });
      await frames();
      return [{ click: centre(play) }];
    },
    ready: () => Number(q('input[aria-label="Position"]')?.value) > 0.2,
    leaveInput: () => [{ key: 'Escape' }],
    gone: () => !q('input[aria-label="Position"]'),
  },
  {
    name: 'local-history',
    input: () => realClick('Historique local — analyses de dossiers déjà faites, avec l’amélioration de détection'),
    ready: () => view() === 'localHistory',
  },
  { name: 'spotify', ...railTo('Importer tes likes pour enrichir le dictionnaire de genres', 'spotify') },
  { name: 'spotify-history', ...railTo('Historique Spotify — imports déjà réalisés, par profil', 'spotifyHistory') },
  { name: 'knowledge', ...railTo('Artistes et genres du profil Spotify actif', 'knowledge') },
  { name: 'profile', ...railTo(`Profil de ${walk.person}`, 'profile') },
  { name: 'account', ...railTo('Login local, cloud et presets de réglages', 'account') },
  {
    name: 'settings',
    input: () => realClick('Sons, effets visuels et volume'),
    ready: () => q('[role=dialog][aria-label="Paramètres"], [role=dialog][aria-labelledby]'),
    leaveInput: () => [{ key: 'Escape' }],
    gone: () => !q('[role=dialog]'),
  },
  {
    name: 'palette',
    input: () => [{ key: 'k', ctrl: true }],
    ready: () => q('.global-search') && document.activeElement?.matches('input'),
    leaveInput: () => [{ key: 'Escape' }],
    gone: () => !q('.global-search'),
  },
];

function placeLink() {
  // Where a real click can reach it, above everything.
  const link = document.createElement('a');
  link.href = 'https://example.org/from-real-click';
  link.target = '_blank';
  link.textContent = 'lien';
  link.style.cssText = 'position:fixed;left:600px;top:400px;width:120px;height:40px;z-index:2147483647;background:#fff';
  document.body.append(link);
  return link;
}

const endStages = [
  {
    // A real click on a link for a new window: the system's handler gets it.
    input: async () => {
      walk.link = placeLink();
      await frames();
      return [{ click: centre(walk.link) }];
    },
    after: () => walk.link.remove(),
  },
  {
    // A real Tab from the page: the control it reaches shows its focus.
    input: () => {
      document.activeElement?.blur();
      return [{ key: 'Tab' }];
    },
    after: () => {
      const focused = document.activeElement;
      const ring = focused && getComputedStyle(focused);
      walk.focusRing = {
        on: focused && focused !== document.body ? focused.tagName : null,
        shown: !!ring && ((ring.outlineStyle !== 'none' && parseFloat(ring.outlineWidth) > 0) || ring.boxShadow !== 'none'),
      };
    },
  },
  {
    // A file dragged from another window and dropped on the stage: the page sees it come, and
    // the view does not turn into the file's address.
    input: () => {
      walk.dragged = { before: location.href, seen: [] };
      for (const type of ['dragenter', 'drop']) window.addEventListener(type, () => walk.dragged.seen.push(type), true);
      return [{ drag: [720, 450] }];
    },
    after: async () => {
      await wait(500);
      walk.realDrop = { seen: [...new Set(walk.dragged.seen)], stayed: location.href === walk.dragged.before && !!q('.app-frame') };
    },
  },
];

async function leave(screen) {
  if (screen?.leaveInput) return !!(await until(screen.gone, 5000));
  if (!screen?.leave) return true;
  await screen.leave();
  return !!(await until(screen.gone, 5000));
}

async function outsideLinks() {
  // A link for a new window, window.open and the bridge's opener all reach the system's
  // handler (watched by the window); none of them turns the view into another page.
  const link = document.createElement('a');
  link.href = 'https://example.org/from-link';
  link.target = '_blank';
  link.textContent = 'lien';
  document.body.append(link);
  link.click();
  link.remove();
  const opened = window.open('https://example.org/from-open');
  await window.__TUNEGROVE__.openUrl('https://example.org/from-bridge');
  let refusedFile = null;
  try {
    await window.__TUNEGROVE__.openUrl('file:///etc/passwd');
  } catch (error) {
    refusedFile = String(error);
  }
  return { windowOpenGaveWindow: !!opened, refusedFile };
}

async function droppedFileNavigation() {
  // Dropping a file on the view asks to navigate to its file: address; the view stays put.
  const before = location.href;
  location.href = 'file:///etc/hostname';
  await wait(800);
  return { stayed: location.href === before && !!q('.app-frame') };
}

async function fonts() {
  await document.fonts.ready;
  const loaded = new Set(Array.from(document.fonts).filter((f) => f.status === 'loaded').map((f) => f.family.replace(/["']/g, '')));
  return { loaded: Array.from(loaded).sort(), used: ['Syne', 'IBM Plex Sans', 'IBM Plex Mono'].filter((f) => loaded.has(f)) };
}

async function walkStep(step) {
  // A step may be called more than once (after real input): the screen before is left once.
  const before = screens[step - 1];
  if (before && walk.left !== step) {
    if (before.leaveInput && walk.leaving !== step) {
      walk.leaving = step;
      return { input: before.leaveInput() };
    }
    if (!(await leave(before))) return { done: true, failed: `${before.name} did not close` };
    walk.left = step;
  }
  if (step >= screens.length) {
    // The stages after the last screen, one real input each: `after` reads what it did.
    walk.ended = walk.ended ?? 0;
    if (walk.ended > 0 && walk.read !== walk.ended) {
      await endStages[walk.ended - 1].after();
      walk.read = walk.ended;
    }
    if (walk.ended < endStages.length) return { input: await endStages[walk.ended++].input() };
    return {
      realDrop: walk.realDrop,
      focus: walk.focusRing,
      done: true,
      fonts: await fonts(),
      links: await outsideLinks(),
      drop: await droppedFileNavigation(),
      dialogs: {
        alertReplaced: !String(window.alert).includes('[native code]'),
        confirmed: await window.confirm('Tout est là ?'),
      },
      errors: window.__walkErrors || ['(no error recorder)'],
    };
  }
  const screen = screens[step];
  if (screen.input && walk.enteredAt !== step) {
    walk.enteredAt = step;
    try {
      return { input: await screen.input() };
    } catch (error) {
      return { screen: screen.name, ready: false, failed: String(error) };
    }
  }
  let failed = null;
  try {
    if (screen.enter) await screen.enter();
  } catch (error) {
    failed = String(error);
  }
  const ready = !failed && !!(await until(screen.ready, screen.wait || 10000));
  // Entrances and toasts settle before the picture: a late render (a lookup's answer) can start
  // one anew, so the walk gives them a few seconds; one held still past that is reported.
  await frames();
  await wait(700);
  await until(() => motion().entering.length === 0, 3000);
  return { screen: screen.name, ready, failed, view: view(), focus: document.activeElement?.tagName || null, ...motion() };
}

// What still moves on the screen photographed: the endless animations (progress aside) and the
// entrances not yet ended (a toast's countdown runs for its whole life).
const progress = new Set(['rail-job-spin', 'rail-job-indeterminate', 'analysis-indeterminate', 'toast-timer']);
function motion() {
  const running = document.getAnimations().filter((a) => a.animationName && a.playState === 'running' && !progress.has(a.animationName));
  const endless = (a) => a.effect.getComputedTiming().iterations === Infinity;
  return { looping: running.filter(endless).map((a) => a.animationName), entering: running.filter((a) => !endless(a)).map((a) => a.animationName) };
}
