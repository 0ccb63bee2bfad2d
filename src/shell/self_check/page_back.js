// The page after its web process was ended: mounted again and its bridge answering.

/* global until */
/* exported pageBack */
async function pageBack() {
  const mounted = !!(await until(() => document.querySelector('.app-frame'), 15000));
  let answer;
  try {
    answer = { ok: await window.__TUNEGROVE__.invoke('active_spotify_profile') };
  } catch (err) {
    answer = { err: String(err) };
  }
  return JSON.stringify({ href: location.href, mounted, bootGone: !document.getElementById('boot-fallback'), invoke: answer });
}
