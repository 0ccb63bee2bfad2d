// What the page sees of the window: its address, the bridge's answers, an event from another
// thread, local storage, a granted file played and sought, a refused one.

/* global until, wait */
/* exported probe */
async function probe(media, refused) {
  const settle = (promise) => promise.then((ok) => ({ ok }), (err) => ({ err }));
  const bridge = window.__TUNEGROVE__;
  const out = {
    href: location.href,
    title: document.title,
    lang: document.documentElement.lang,
    size: [innerWidth, innerHeight],
    bridge: !!bridge,
    paint: document.documentElement.getAttribute('data-paint'),
  };
  out.mounted = !!(await until(() => document.querySelector('.app-frame'), 10000));
  out.bootGone = !document.getElementById('boot-fallback');
  out.styleSheet = Array.from(document.styleSheets).some((s) => s.href && s.href.includes('/assets/index-'));
  out.dialogsReplaced = !String(window.alert).includes('[native code]') && !String(window.confirm).includes('[native code]');
  out.invoke = await settle(bridge.invoke('active_spotify_profile'));
  out.unknown = await settle(bridge.invoke('nope'));
  let deep = 0;
  for (let i = 0; i < 5000; i++) deep = [deep];
  out.deep = await settle(bridge.invoke('db_set_prefs', { prefs: { deep } }));
  // A large answer crosses in pieces (src/host/answer_pieces.hpp) and comes back whole, in order.
  const large = { big: Array.from({ length: 15000 }, (_, i) => ({ artist: `Été ${i}`, path: `/m/${i}.mp3`, title: `Titre "${i}" ]}[{` })) };
  const largeOwner = { userId: 'smoke-large-answer' };
  await settle(bridge.invoke('db_set_prefs', { ...largeOwner, prefs: large }));
  const raw = await settle(window.webkit.messageHandlers.tunegrove.postMessage(JSON.stringify({ kind: 'invoke', cmd: 'db_get_prefs', args: largeOwner })));
  out.largeInPieces = typeof raw.ok === 'string' && JSON.parse(raw.ok).count > 1;
  const back = await settle(bridge.invoke('db_get_prefs', largeOwner));
  out.largeWhole = JSON.stringify(back.ok) === JSON.stringify(large);
  // Each event follows a burst of `burst` progress events (src/shell/window_smoke.cpp): the page
  // takes in the newest state, not every one, and always before the event after it.
  const burst = 300;
  const seen = [];
  const progress = [];
  const unlisten = await bridge.listen('smoke-event', (payload) => seen.push({ payload, last: progress[progress.length - 1], count: progress.length }));
  const unlistenProgress = await bridge.listen('smoke-progress', (payload) => progress.push(payload));
  out.event = (await until(() => seen[0], 5000))?.payload;
  // The second event seen: its whole burst came while both were listened to.
  const after = await until(() => seen[2], 5000);
  if (after) {
    const before = seen[1];
    out.burst = {
      newestFirst: !!after.last && after.last.n === after.payload.n && after.last.k === burst - 1,
      taken: after.count - before.count,
    };
  }
  unlisten();
  unlistenProgress();
  try {
    localStorage.setItem('tunegrove.smoke', '1');
    out.storage = localStorage.getItem('tunegrove.smoke');
  } catch (error) {
    out.storage = String(error);
  }
  if (media) {
    const audio = new Audio(bridge.fileUrl(media));
    audio.muted = true;
    out.media = await new Promise((resolve) => {
      const result = {};
      const timer = setTimeout(() => resolve(Object.assign(result, { timeout: true })), 20000);
      audio.addEventListener('error', () => {
        clearTimeout(timer);
        resolve({ error: audio.error ? audio.error.code : -1 });
      });
      audio.addEventListener('loadedmetadata', async () => {
        try {
          await audio.play();
          result.played = true;
        } catch (error) {
          result.played = String(error);
        }
        result.advanced = !!(await until(() => audio.currentTime > 0.1, 5000));
        // Paused first: on a busy machine playback would carry the position past the target.
        audio.pause();
        const seeked = new Promise((done) => audio.addEventListener('seeked', done, { once: true }));
        audio.currentTime = audio.duration * 0.75;
        await Promise.race([seeked, wait(5000)]);
        result.seekedTo = audio.currentTime;
        result.duration = audio.duration;
        clearTimeout(timer);
        resolve(result);
      }, { once: true });
    });
  }
  if (refused) {
    const audio = new Audio(bridge.fileUrl(refused));
    out.refused = await new Promise((resolve) => {
      audio.onerror = () => resolve('error');
      audio.onloadedmetadata = () => resolve('loaded');
      setTimeout(() => resolve('timeout'), 10000);
    });
  }
  return JSON.stringify(out);
}
