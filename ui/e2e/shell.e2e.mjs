// The frame and the profile screens in Chromium against --serve: first start, the gate with its
// PIN, navigation toasts, the palette, settings, preferences across a reload, the cloud account
// against a fake service on 127.0.0.1:8787, and deleting the profile back to the gate.

import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, listenOnCloudPort, startServe, stopServe } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-shell-'));
let server;
let address;
let context;
let page;
let pageErrors;
const inPage = (body, arg) => page.evaluate(body, arg);

// The cloud account service: /health, a login refused once with 401, then accepted; every
// request is kept with its body.
const cloudSeen = [];
let refuseLogin = true;
const cloud = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'Content-Type, Accept, Authorization');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    cloudSeen.push({ method: req.method, path: req.url, body: body ? JSON.parse(body) : null, auth: req.headers.authorization ?? null });
    const json = (status, value) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    if (req.url === '/health') return json(200, { ok: true });
    if (req.url === '/auth/login') {
      if (refuseLogin) return json(401, { error: 'Identifiants invalides.' });
      return json(200, { accountId: 'acc-1', email: 'lea@example.org', accessToken: 'at-1', refreshToken: 'rt-1', expiresAt: 4102444800000 });
    }
    if (req.url === '/auth/logout') return res.writeHead(204).end();
    json(404, { error: 'introuvable' });
  });
});

const toastTitles = () => page.locator('.toast .toast-title').allTextContents();
const lastToast = async () => {
  const toast = page.locator('.toast').last();
  return [await toast.locator('.toast-title').textContent(), await toast.locator('.toast-body').textContent()];
};
const frame = () => page.locator('.app-frame');
const gateTitle = () => page.locator('.gate-title');

const waitForView = (view) => page.waitForFunction((v) => document.querySelector('.app-frame')?.getAttribute('data-view') === v, view);
const waitForSession = (state) => page.waitForFunction((s) => document.querySelector('.app-frame')?.getAttribute('data-session') === s, state);

// The house field (the triage and plan fields' look) is drawn on the control itself; the caption
// wrapper around it draws no box and holds the whole control (a box on the wrapper leaves the
// browser's inset box inside). Each control is compared with a bare `input.field` of the page.
const fieldLook = (control) =>
  control.evaluate((el) => {
    const drawn = (node) => {
      const look = getComputedStyle(node);
      // The border's colour is left out: a focused field takes the accent.
      return `${look.borderTopStyle} ${look.borderTopWidth} ${look.backgroundColor} ${look.borderTopLeftRadius} ${look.paddingLeft}`;
    };
    const sample = document.body.appendChild(document.createElement('input'));
    sample.className = 'field';
    const house = drawn(sample);
    sample.remove();
    const wrapper = el.closest('label');
    const around = wrapper ? getComputedStyle(wrapper) : null;
    const box = el.getBoundingClientRect();
    const outer = wrapper?.getBoundingClientRect() ?? box;
    return {
      houseLook: drawn(el) === house || `${drawn(el)} ≠ ${house}`,
      wrapperBox: around ? `${around.borderTopWidth} ${around.backgroundColor}` : null,
      inside: box.left >= outer.left - 0.5 && box.right <= outer.right + 0.5 && box.top >= outer.top - 0.5 && box.bottom <= outer.bottom + 0.5,
      // A select left to the toolkit is drawn as GTK's grey button in the window.
      drawnByPage: getComputedStyle(el).appearance === 'none' || el.tagName !== 'SELECT',
    };
  });
async function assertHouseFields(controls) {
  for (const control of controls)
    assert.deepEqual(await fieldLook(control), { houseLook: true, wrapperBox: '0px rgba(0, 0, 0, 0)', inside: true, drawnByPage: true }, await control.evaluate((el) => el.labels?.[0]?.textContent ?? el.name));
}

/**
 * The boxes of the elements (locators) as drawn on screen, all read in one still frame: first the
 * finite animations and transitions of each element and of its ancestors (an entrance, a tilt
 * settling) run out, then every box is read in the same task. Read one by one while a tile still
 * rises, two boxes come from two different frames.
 */
async function stillBoxes(...locators) {
  const elements = await Promise.all(locators.map((l) => l.elementHandle()));
  return page.evaluate(async (els) => {
    const moving = new Set();
    for (const el of els)
      for (let at = el; at; at = at.parentElement)
        for (const a of at.getAnimations()) if (a.effect?.getComputedTiming().endTime !== Infinity) moving.add(a);
    await Promise.all([...moving].map((a) => a.finished.catch(() => null)));
    return els.map((el) => {
      const { x, y, width, height } = el.getBoundingClientRect();
      return { x, y, width, height };
    });
  }, elements);
}

/** The boxes of two elements (locators) overlap, beyond half a pixel. */
async function overlapping(a, b) {
  const [p, q] = await stillBoxes(a, b);
  const across = Math.min(p.x + p.width, q.x + q.width) - Math.max(p.x, q.x);
  const down = Math.min(p.y + p.height, q.y + q.height) - Math.max(p.y, q.y);
  return across > 0.5 && down > 0.5;
}

/** The box of `inner` lies inside the box of `outer` as drawn on screen (tilts included). */
async function inside(inner, outer) {
  const [p, q] = await stillBoxes(inner, outer);
  return p.x >= q.x - 0.5 && p.y >= q.y - 0.5 && p.x + p.width <= q.x + q.width + 0.5 && p.y + p.height <= q.y + q.height + 0.5;
}

async function waitForToast(title) {
  await page.locator('.toast .toast-title', { hasText: title }).last().waitFor();
}

before(async () => {
  await listenOnCloudPort(cloud);
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium')));
  ({ pageErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(address);
  address = page.url();
});

after(async () => {
  await context?.close();
  await stopServe(server);
  await new Promise((resolve) => cloud.close(resolve));
  rmSync(root, { recursive: true, force: true });
});

describe('the frame and its screens', () => {
  // Without a GPU (the window marks the page data-paint="software") the decorative loops stand
  // still, each in the picture reduced motion gives it; with a GPU they move.
  it('holds the gate’s loops still without a GPU, as reduced motion does', async () => {
    await page.locator('.gate-form .profile-aura-ring').waitFor();
    await page.locator('.user-gate.is-dressed .gate-orb').first().waitFor();
    const pictures = () =>
      page.evaluate(() => {
        const look = (selector, pseudo) => {
          const style = getComputedStyle(document.querySelector(selector), pseudo);
          return `${selector}${pseudo ?? ''}: ${style.transform} ${style.opacity}`;
        };
        return [
          look('.gate-form .profile-aura-ring'),
          look('.gate-waves > i'),
          look('.gate-orb'),
          look('.gate-form .btn-primary', '::before'),
          look('.spin-rim-light'),
        ];
      });
    const looping = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.playState === 'running' && a.effect.getComputedTiming().iterations === Infinity)
          .map((a) => a.animationName),
      );
    assert.ok((await looping()).length > 0, 'with a GPU the loops move');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const reduced = await pictures();
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.evaluate(() => document.documentElement.setAttribute('data-paint', 'software'));
    try {
      assert.deepEqual(await looping(), []);
      assert.deepEqual(await pictures(), reduced);
    } finally {
      await page.evaluate(() => document.documentElement.removeAttribute('data-paint'));
    }
  });

  it('first start: the creation form with its field rules, then the open session', async () => {
    await page.waitForFunction(() => document.querySelector('.gate-title')?.textContent === 'Crée ton profil');
    assert.equal(await frame().getAttribute('data-session'), 'locked');
    assert.equal(await frame().getAttribute('data-view'), 'gate');
    assert.equal(await page.locator('nav.rail').getAttribute('aria-hidden'), 'true');
    // Before anyone entered, the rail's foot shows a ghost avatar (the dashed "?" circle) with
    // "Profil" under it, apart.
    const foot = page.locator('nav.rail .rail-foot');
    await foot.locator('*').evaluateAll((all) => all.find((el) => getComputedStyle(el).borderTopStyle === 'dashed')?.setAttribute('data-seen', 'ghost'));
    assert.equal(await overlapping(foot.locator('[data-seen=ghost]'), foot.getByText('Profil', { exact: true })), false);
    const field = page.getByPlaceholder('ex. Orvel');
    const submit = page.getByRole('button', { name: 'Allumer Tunegrove' });
    assert.equal(await field.getAttribute('maxlength'), '24');
    await assertHouseFields([field]);
    // The gate's glows follow the pointer to its corners and never give it anything to scroll.
    const gate = page.locator('.user-gate');
    const gateBox = await gate.boundingBox();
    const corner = [gateBox.x + gateBox.width - 10, gateBox.y + gateBox.height - 10];
    await page.mouse.move(...corner);
    await page.waitForTimeout(300);
    assert.deepEqual(
      await gate.evaluate((g) => [g.scrollWidth - g.clientWidth, g.scrollHeight - g.clientHeight]),
      [0, 0],
    );
    // The spotlight sits centred under the pointer.
    const spot = await page.locator('.gate-spot').boundingBox();
    const centre = [spot.x + spot.width / 2, spot.y + spot.height / 2];
    assert.ok(centre.every((at, i) => Math.abs(at - corner[i]) <= 1), JSON.stringify({ centre, corner }));
    // Behind the gate the copy of the home is blurred and stands still; the locked rail's lights
    // wait for someone to enter.
    const still = () =>
      inPage(() => {
        const ghost = document.querySelector('.stage-ghost');
        const moving = (scope) =>
          document.getAnimations().filter((a) => a.playState === 'running' && scope.contains(a.effect?.target ?? null)).length;
        return {
          blur: ghost && getComputedStyle(ghost).filter,
          ghostMoving: ghost ? moving(ghost) : 0,
          railMoving: moving(document.querySelector('nav.rail')),
        };
      });
    assert.deepEqual(await still(), { blur: 'blur(14px) saturate(0.6)', ghostMoving: 0, railMoving: 0 });
    await field.fill('L');
    assert.equal(await submit.isDisabled(), true);
    await field.fill('  L  ');
    assert.equal(await submit.isDisabled(), true);
    await field.fill('Léa');
    await submit.click();
    await waitForToast('C’est parti');
    assert.deepEqual(await lastToast(), ['C’est parti', 'Navigation allumée — ton espace t’attend.']);
    assert.equal(await frame().getAttribute('data-session'), 'open');
    assert.equal(await frame().getAttribute('data-view'), 'home');
    assert.equal(await page.locator('nav.rail').getAttribute('aria-hidden'), null);
    assert.equal(await page.getByRole('button', { name: 'Profil de Léa' }).count(), 1);
    await page.locator('.home-title').waitFor();
    // Once entered, the rail's lights move again.
    assert.ok((await still()).railMoving > 0);
  });

  it('shows one toast per view change and none for the current view', async () => {
    const before = (await toastTitles()).length;
    await page.getByRole('button', { name: 'Retour à l’écran d’accueil' }).click();
    await page.waitForTimeout(200);
    assert.equal((await toastTitles()).length, before);
    await page.getByRole('button', { name: 'Artistes et genres du profil Spotify actif' }).click();
    await waitForToast('Dictionnaire d’artistes');
    await waitForView('knowledge');
    await page.getByRole('button', { name: 'Analyser et classer la musique sur ton PC' }).click();
    await waitForToast('Musique sur ton PC');
    assert.deepEqual(await lastToast(), ['Musique sur ton PC', 'Choisis un dossier : on lit les titres sans rien déplacer pour l’instant.']);
  });

  // While a scan's plan is on its way (data-plan-coming) and without a GPU, loops hold still, yet
  // a screen entered meanwhile ends its entrance, and the toast that comes with it shows.
  it('ends the entrances of a screen entered while the loops hold still', async () => {
    const cases = [
      ['a plan on its way', 'data-plan-coming', 'on', 'Retour à l’écran d’accueil', 'home', 'Tunegrove'],
      ['without a GPU', 'data-paint', 'software', 'Artistes et genres du profil Spotify actif', 'knowledge', 'Dictionnaire d’artistes'],
    ];
    for (const [name, attribute, value, button, view, toast] of cases) {
      await page.evaluate(([a, v]) => document.documentElement.setAttribute(a, v), [attribute, value]);
      try {
        await page.getByRole('button', { name: button }).click();
        await waitForView(view);
        await waitForToast(toast);
        await page.waitForTimeout(1200);
        const seen = await page.evaluate((title) => {
          const screen = [...document.querySelectorAll('.stage-screen')].find((el) => !el.hidden) ?? document.querySelector('.stage > *');
          const toast = [...document.querySelectorAll('.toast')].filter((el) => el.querySelector('.toast-title')?.textContent === title).at(-1);
          return {
            screen: getComputedStyle(screen).opacity,
            toast: getComputedStyle(toast).opacity,
            entering: document.getAnimations().filter((a) => a.playState !== 'finished' && a.effect.getComputedTiming().iterations !== Infinity && !a.animationName?.startsWith('toast-timer')).map((a) => a.animationName),
          };
        }, toast);
        assert.deepEqual(seen, { screen: '1', toast: '1', entering: [] }, name);
      } finally {
        await page.evaluate((a) => document.documentElement.removeAttribute(a), attribute);
      }
    }
  });

  it('searches with the palette and runs a result from the keyboard', async () => {
    await page.keyboard.press('Control+k');
    const input = page.getByRole('textbox', { name: 'Recherche' });
    await input.waitFor();
    await input.fill('historique');
    await page.waitForFunction(() => document.querySelectorAll('.global-search-item').length === 2);
    assert.deepEqual(await page.locator('.global-search-item .global-search-title').allTextContents(), ['Historique local', 'Historique Spotify']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('.global-search-item.is-active .global-search-title').textContent(), 'Historique Spotify');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await page.locator('.global-search').waitFor({ state: 'detached' });
    await waitForView('localHistory');
    await page.keyboard.press('Meta+k');
    await input.fill('xyz');
    assert.equal(await page.locator('.global-search-empty').textContent(), 'Aucun résultat pour « xyz ».');
    await page.keyboard.press('Escape');
    await page.locator('.global-search').waitFor({ state: 'detached' });
  });

  it('switches the settings modes onto the root attributes and keeps the preferences across a reload', async () => {
    await page.getByRole('button', { name: 'Sons, effets visuels et volume' }).click();
    const sheet = page.getByRole('dialog', { name: 'Paramètres' });
    await sheet.getByRole('button', { name: /Perf/ }).click();
    await sheet.getByText('Animations coupées').waitFor();
    const attr = (name) => inPage((n) => document.documentElement.getAttribute(n), name);
    assert.equal(await attr('data-fx-perf'), 'on');
    assert.equal(await attr('data-fx-cursor'), 'off');
    await sheet.getByRole('button', { name: /Spectacle/ }).click();
    await sheet.getByText('Tout allumé').waitFor();
    assert.equal(await attr('data-fx-perf'), 'off');
    assert.equal(await attr('data-fx-cursor'), 'on');
    const background = sheet.getByRole('switch', { name: /Fond atmosphère/ });
    await background.click();
    assert.equal(await background.getAttribute('aria-checked'), 'true');
    await assertHouseFields([sheet.getByLabel('Durée des toasts')]);
    await sheet.getByLabel('Durée des toasts').selectOption('20000');
    assert.equal(await attr('data-fx-bg'), 'on');
    assert.match(await sheet.locator('.settings-db-path').textContent(), /tunegrove\.db — .*\/com\.orvel\.tunegrove\/tunegrove\.db\. Ferme Tunegrove/);
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });

    // A reload of the page (the web view's menu offers one) is no new start: Léa, still held by
    // the core, is back without the gate.
    await page.waitForTimeout(300);
    await page.reload();
    await waitForSession('open');
    assert.equal(await page.locator('.gate-title').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Profil de Léa' }).count(), 1);
    await page.waitForFunction(() => document.documentElement.getAttribute('data-fx-bg') === 'on');
    assert.equal(await inPage(() => document.documentElement.style.getPropertyValue('--toast-ms')), '20000ms');
  });

  it('links the cloud account: health, a refusal with its text, login, and a sign-out that revokes the session', async () => {
    await page.getByRole('button', { name: 'Login local, cloud et presets de réglages' }).click();
    await page.locator('.account-health.is-online').waitFor();
    assert.equal(await page.locator('.account-health').textContent(), 'API en ligne · http://127.0.0.1:8787');
    await assertHouseFields([page.getByLabel('URL API'), page.getByLabel('Email'), page.getByLabel('Mot de passe', { exact: true })]);
    await page.getByLabel('Email').fill('lea@example.org');
    await page.getByLabel('Mot de passe', { exact: true }).fill('motdepasse');
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await waitForToast('Cloud indisponible');
    assert.deepEqual(await lastToast(), ['Cloud indisponible', 'Identifiants invalides.']);

    refuseLogin = false;
    await page.getByLabel('URL API').fill('http://127.0.0.1:8787/');
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await waitForToast('Connecté');
    assert.deepEqual(await lastToast(), ['Connecté', 'lea@example.org']);
    await page.getByText('Connecté en tant que lea@example.org').waitFor();
    await page.getByText('Knowledge cloud pas encore synchronisée.').waitFor();
    const link = await inPage(async () => {
      const userId = await window.__TUNEGROVE__.invoke('db_get_session');
      return window.__TUNEGROVE__.invoke('db_get_cloud_link', { userId });
    });
    assert.equal(link.apiBaseUrl, 'http://127.0.0.1:8787');
    assert.equal(link.hasTokens, true);

    cloudSeen.length = 0;
    await page.getByRole('button', { name: 'Déconnecter le cloud' }).click();
    await waitForToast('Déconnecté du cloud');
    assert.deepEqual(await lastToast(), ['Déconnecté du cloud', 'Profil local intact.']);
    // The core revokes the stored session on its own, once it has answered.
    const coreLogout = () => cloudSeen.some((r) => r.path === '/auth/logout' && r.method === 'POST' && r.body?.refreshToken === 'rt-1' && r.auth === null);
    for (let i = 0; i < 200 && !coreLogout(); i++) await page.waitForTimeout(50);
    assert.ok(coreLogout(), JSON.stringify(cloudSeen));
    await page.getByRole('button', { name: 'Se connecter' }).waitFor();
  });

  it('sets a PIN; the gate asks for it in a masked field and the core refuses the session while locked, again after leaving', async () => {
    const pin = page.getByLabel('PIN / mot de passe', { exact: true });
    await assertHouseFields([pin]);
    await pin.fill('12345');
    assert.equal(await page.getByRole('button', { name: 'Activer' }).isDisabled(), true);
    await pin.fill('secret42');
    await page.getByRole('button', { name: 'Activer' }).click();
    await waitForToast('Verrou local activé');
    assert.deepEqual(await lastToast(), ['Verrou local activé', 'PIN / mot de passe enregistré (Argon2).']);
    await page.getByText('PIN / mot de passe actif (Argon2id).').waitFor();

    // A new run of the core: nobody is unlocked, and the core refuses the session without the PIN.
    await page.waitForTimeout(300);
    await stopServe(server);
    ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
    await page.goto(address);
    await page.waitForFunction(() => document.querySelector('.gate-title')?.textContent === 'Qui écoute\u00a0?');
    const refused = await inPage(async () => {
      const user = (await window.__TUNEGROVE__.invoke('db_list_users'))[0];
      return window.__TUNEGROVE__.invoke('db_set_session', { userId: user.id }).then(() => 'accepted', (e) => e);
    });
    assert.equal(refused, 'Profil verrouillé — saisis le PIN / mot de passe.');

    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    // The tile: the avatar's hint clear of the name; tilted by the pointer, its delete
    // confirmation stays inside it.
    const tile = page.locator('.gate-tile', { hasText: 'Léa' });
    assert.equal(await overlapping(tile.getByText('bouge le curseur'), tile.locator('.gate-tile-name')), false);
    await tile.getByRole('button', { name: 'Supprimer ce profil' }).click();
    const box = await tile.boundingBox();
    await page.mouse.move(box.x + box.width - 4, box.y + box.height - 4);
    await page.waitForTimeout(400);
    for (const name of ['Annuler', 'Supprimer']) assert.ok(await inside(tile.getByRole('button', { name, exact: true }), tile), name);
    await tile.getByRole('button', { name: 'Annuler', exact: true }).click();

    await page.getByRole('button', { name: /Léa/ }).click();
    const field = page.getByLabel('PIN / mot de passe pour Léa');
    assert.equal(await field.getAttribute('type'), 'password');
    await assertHouseFields([field]);
    await field.fill('mauvais');
    await page.getByRole('button', { name: 'Valider' }).click();
    await page.getByText('PIN / mot de passe incorrect.').waitFor();
    await page.getByRole('button', { name: 'Annuler' }).click();
    assert.equal(await gateTitle().textContent(), 'Qui écoute\u00a0?');
    assert.equal(await frame().getAttribute('data-session'), 'locked');
    await page.getByRole('button', { name: /Léa/ }).click();
    await field.fill('secret42');
    await page.getByRole('button', { name: 'Valider' }).click();
    await waitForSession('open');
    // Unlocked in this run: a reload brings the protected profile straight back.
    await page.reload();
    await waitForSession('open');

    // Leaving for the gate locks the profile in the core again: the bridge cannot bring the
    // session back to it until the PIN is typed once more.
    await page.getByRole('button', { name: 'Profil de Léa' }).click();
    await page.getByRole('button', { name: 'Changer d’utilisateur' }).click();
    await page.waitForFunction(() => document.querySelector('.gate-title')?.textContent === 'Qui écoute\u00a0?');
    assert.equal(await frame().getAttribute('data-session'), 'locked');
    const afterLeaving = await inPage(async () => {
      const bridge = window.__TUNEGROVE__;
      for (let i = 0; i < 50 && (await bridge.invoke('db_get_session')) !== null; i++) await new Promise((r) => setTimeout(r, 50));
      const user = (await bridge.invoke('db_list_users'))[0];
      return {
        session: await bridge.invoke('db_get_session'),
        enter: await bridge.invoke('db_set_session', { userId: user.id }).then(() => 'accepted', (e) => e),
      };
    });
    assert.deepEqual(afterLeaving, { session: null, enter: 'Profil verrouillé — saisis le PIN / mot de passe.' });
    await page.getByRole('button', { name: /Léa/ }).click();
    await field.fill('secret42');
    await page.getByRole('button', { name: 'Valider' }).click();
    await waitForSession('open');
    assert.deepEqual(dialogs, [], 'no browser prompt');
  });

  it('refuses a one-character pseudo, renames, and deletes the protected profile after its PIN', async () => {
    await page.getByRole('button', { name: 'Profil de Léa' }).click();
    const pseudo = page.getByLabel('Ton pseudo');
    await assertHouseFields([pseudo]);
    await pseudo.fill('L');
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await waitForToast('Pseudo trop court');
    assert.deepEqual(await lastToast(), ['Pseudo trop court', 'Au moins 2 caractères.']);
    await pseudo.fill('  Léa B  ');
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await waitForToast('Pseudo mis à jour');
    assert.deepEqual(await lastToast(), ['Pseudo mis à jour', 'Tu es maintenant « Léa B ».']);

    // The core refuses the first deletion: the unlock ended meanwhile (the session left the
    // profile just before the request reached the core). The screen says so and keeps the profile.
    let refuseOnce = true;
    await page.route('**/__tunegrove/invoke', async (route) => {
      if (refuseOnce && route.request().postDataJSON()?.cmd === 'db_delete_user') {
        refuseOnce = false;
        await route.fetch({ postData: JSON.stringify({ cmd: 'db_set_session', args: { userId: null } }) });
      }
      return route.continue();
    });
    const deleteWithPin = async () => {
      await page.getByRole('button', { name: 'Supprimer ce profil' }).click();
      await page.getByRole('button', { name: 'Confirmer la suppression' }).click();
      // The PIN asked to delete says so and stands apart from the row of buttons.
      await page.getByText('Pour supprimer le profil Léa B, saisis son PIN / mot de passe.').waitFor();
      const heights = await page.locator('.profile-foot > button').evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().height));
      assert.ok(heights.length === 3 && heights.every((h) => h < 50), JSON.stringify(heights));
      await page.getByLabel('PIN / mot de passe pour Léa B').fill('secret42');
      await page.getByRole('button', { name: 'Valider' }).click();
    };
    await deleteWithPin();
    await waitForToast('Suppression refusée');
    assert.deepEqual(await lastToast(), ['Suppression refusée', 'Profil verrouillé — saisis le PIN / mot de passe.']);
    assert.equal((await inPage(() => window.__TUNEGROVE__.invoke('db_list_users'))).length, 1);
    assert.equal(await frame().getAttribute('data-view'), 'profile');
    await page.unroute('**/__tunegrove/invoke');

    await deleteWithPin();
    await page.waitForFunction(() => document.querySelector('.gate-title')?.textContent === 'Crée ton profil');
    assert.equal(await frame().getAttribute('data-session'), 'locked');
    assert.deepEqual(await inPage(() => window.__TUNEGROVE__.invoke('db_list_users')), []);
    assert.deepEqual(pageErrors, []);
  });
});
