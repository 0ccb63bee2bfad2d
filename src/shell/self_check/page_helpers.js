// Given to every script the self-check runs in the page (the probe, the walk, the page's return).

/* exported wait, until */
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(test, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = test();
    if (value) return value;
    await wait(25);
  }
  return null;
}
