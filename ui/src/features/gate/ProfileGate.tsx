import { type CSSProperties, type FormEvent, useEffect, useRef, useState } from 'react';
import { localAuthStatus, localAuthVerify } from '../../api';
import { errorText } from '../../core/errors';
import { userPalette, type DbUser } from '../../lib/users';
import { useUserSession } from '../../stores/session';
import { gateSpotlight } from '../../software-paint';
import { Field, LiveAvatar, useAfterFirstPaint } from '../../widgets';
import { useFx } from '../../widgets/fx';
import { deleteLead, PinForm } from './PinForm';

const exitMs = 420;

const wait = (ms: number) => new Promise((resolve) => window.setTimeout(resolve, ms));

interface Props {
  onUnlockStart: () => void;
  onUnlocked: (user: DbUser) => void;
  /** Entering failed after the unlock started: the frame goes back to locked. */
  onUnlockFailed: () => void;
}

/** What the PIN form is asked for: entering the user or deleting it. */
interface PinAsk {
  user: DbUser;
  purpose: 'enter' | 'delete';
}

const freeColor = (users: readonly DbUser[]): string =>
  userPalette.find((c) => !users.some((u) => u.color.toLowerCase() === c.toLowerCase())) ?? userPalette[0];

async function hasPassword(userId: string): Promise<boolean> {
  return (await localAuthStatus(userId)).hasPassword;
}

export function ProfileGate({ onUnlockStart, onUnlocked, onUnlockFailed }: Props) {
  const session = useUserSession();
  const fx = useFx();
  const { users, ready, lastUserId } = session;
  const [pseudo, setPseudo] = useState('');
  const [color, setColor] = useState<string>(userPalette[0]);
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState(false);
  const [confirmId, setConfirmId] = useState<string | null>(null);
  const [pickedId, setPickedId] = useState<string | null>(null);
  const [pin, setPin] = useState<PinAsk | null>(null);

  const count = users.length;
  useEffect(() => {
    if (ready) setCreating(count === 0);
  }, [ready, count]);

  const enter = async (user: DbUser) => {
    onUnlockStart();
    setPickedId(user.id);
    setBusy(true);
    try {
      await wait(exitMs);
      const entered = await session.enter(user.id);
      if (!entered) throw new Error('enter');
      onUnlocked(entered);
    } catch {
      setPickedId(null);
      onUnlockFailed();
    } finally {
      setBusy(false);
    }
  };

  // A refusal (a lock that ran out meanwhile, the store) keeps the tile and says why.
  const removeNow = async (user: DbUser) => {
    setConfirmId(null);
    try {
      await session.remove(user.id);
    } catch (error) {
      fx.toast({ kind: 'warn', title: 'Suppression refusée', body: errorText(error) });
    }
  };

  const pick = async (user: DbUser) => {
    if (busy || pickedId) return;
    if (await hasPassword(user.id)) {
      setPin({ user, purpose: 'enter' });
      return;
    }
    await enter(user);
  };

  const confirmDelete = async (user: DbUser) => {
    // A protected profile is deleted only after its unlock: the core requires it.
    if (await hasPassword(user.id).catch(() => false)) {
      setPin({ user, purpose: 'delete' });
      return;
    }
    await removeNow(user);
  };

  // A correct text has also opened the core's lock for this user; a refusal (the wait after
  // wrong PINs) goes to the form, which says it.
  const verifyPin = async (ask: PinAsk, text: string): Promise<boolean> => {
    const ok = await localAuthVerify(ask.user.id, text);
    if (!ok) return false;
    setPin(null);
    if (ask.purpose === 'enter') await enter(ask.user);
    else await removeNow(ask.user);
    return true;
  };

  const submitCreate = async (e: FormEvent) => {
    e.preventDefault();
    if (pseudo.trim().length < 2 || busy || !ready) return;
    setBusy(true);
    try {
      const created = await session.create(pseudo.trim(), color);
      onUnlockStart();
      setPickedId(created.id);
      await wait(exitMs);
      const entered = await session.enter(created.id);
      if (!entered) throw new Error('enter');
      onUnlocked(entered);
    } catch (error) {
      console.error('[Tunegrove] create profile', error);
      setPickedId(null);
      onUnlockFailed();
    } finally {
      setBusy(false);
    }
  };

  const startCreating = () => {
    setCreating(true);
    setPseudo('');
    setColor(freeColor(users));
  };

  const showForm = ready && (creating || count === 0);
  const title = !ready ? 'Chargement…' : showForm ? 'Crée ton profil' : 'Qui écoute\u00a0?';
  const lead = !ready
    ? 'On récupère tes profils depuis la base locale…'
    : showForm
      ? 'Un pseudo, une couleur — et la barre de nav s’allume pour toi.'
      : 'Sélectionne-toi : la navigation se dégrise et ton espace s’ouvre.';
  const tooShort = pseudo.trim().length < 2;
  // The orbs and the backdrop blur join once the gate's content is on screen.
  const dressed = useAfterFirstPaint();
  // The pointer may move before the glows join: the spotlight starts where it last was.
  const [spot] = useState(gateSpotlight);
  useEffect(() => spot.stop, [spot]);

  return (
    <div
      className={`user-gate${dressed ? ' is-dressed' : ''}`}
      onPointerMove={(e) => {
        // Written straight onto the spotlight: it only moves (a transform); an inherited variable
        // on the gate would have every element under it styled again at each move.
        const box = e.currentTarget.getBoundingClientRect();
        spot.follow([Math.round(e.clientX - box.left), Math.round(e.clientY - box.top)]);
      }}
    >
      {dressed && (
        <div className="gate-orbs" aria-hidden="true">
          <span className="gate-spot" ref={spot.place} />
          <i className="gate-orb" />
          <i className="gate-orb" />
          <i className="gate-orb" />
        </div>
      )}
      <div className="gate-panel">
        <div className="eyebrow">Session Tunegrove</div>
        <h1 className="gate-title">{title}</h1>
        <p className="gate-lead">{lead}</p>
        <div className="gate-waves" aria-hidden="true">
          {Array.from({ length: 5 }, (_, i) => (
            <i key={i} style={{ '--i': i } as CSSProperties} />
          ))}
        </div>

        {pin ? (
          <PinForm
            key={`${pin.purpose}:${pin.user.id}`}
            name={pin.user.name}
            verify={(text) => verifyPin(pin, text)}
            onCancel={() => setPin(null)}
            lead={pin.purpose === 'delete' ? deleteLead(pin.user.name) : undefined}
            submitClass={pin.purpose === 'delete' ? 'btn-danger' : undefined}
          />
        ) : ready && !showForm ? (
          <div className="gate-tiles">
            {users.map((user, i) => (
              <GateTile
                key={user.id}
                user={user}
                index={i}
                last={user.id === lastUserId}
                picked={pickedId === user.id}
                disabled={!!pickedId || busy}
                confirming={confirmId === user.id}
                onPick={() => void pick(user)}
                onAskDelete={() => setConfirmId(user.id)}
                onCancelDelete={() => setConfirmId(null)}
                onDelete={() => void confirmDelete(user)}
                deleteDisabled={!!pickedId}
              />
            ))}
            <button type="button" className="gate-tile" style={{ '--i': count } as CSSProperties} onClick={startCreating}>
              <LiveAvatar name="+" color={userPalette[0]} size="lg" variant="add" interactive={false} />
              <span className="gate-tile-name">Nouveau</span>
              <span className="gate-tile-enter">Ajouter</span>
            </button>
          </div>
        ) : null}

        {showForm && !pin && (
          <form className="gate-form" onSubmit={submitCreate}>
            <LiveAvatar name={pseudo.trim() || '?'} color={color} size="lg" title="Aperçu de ton avatar" />
            <Field
              label="Ton pseudo"
              autoFocus
              placeholder="ex. Orvel"
              minLength={2}
              maxLength={24}
              required
              value={pseudo}
              onChange={(e) => setPseudo(e.target.value)}
            />
            <div className="gate-colors" role="radiogroup" aria-label="Couleur">
              {userPalette.map((c) => (
                <button
                  key={c}
                  type="button"
                  role="radio"
                  aria-checked={c === color}
                  aria-label={c}
                  className={`gate-color${c === color ? ' is-active' : ''}`}
                  style={{ '--swatch': c } as CSSProperties}
                  onClick={() => setColor(c)}
                />
              ))}
            </div>
            <button type="submit" className="btn-primary" disabled={tooShort || busy || !!pickedId}>
              {busy || pickedId ? 'Ouverture…' : 'Allumer Tunegrove'}
            </button>
            {count > 0 && (
              <button type="button" className="btn-link" onClick={() => setCreating(false)}>
                Retour aux profils
              </button>
            )}
          </form>
        )}
        <p className="gate-hint">Astuce : après entrée, ton avatar en bas du rail change d’utilisateur.</p>
      </div>
    </div>
  );
}

interface TileProps {
  user: DbUser;
  index: number;
  last: boolean;
  picked: boolean;
  disabled: boolean;
  confirming: boolean;
  deleteDisabled: boolean;
  onPick: () => void;
  onAskDelete: () => void;
  onCancelDelete: () => void;
  onDelete: () => void;
}

function GateTile({ user, index, last, picked, disabled, confirming, deleteDisabled, onPick, onAskDelete, onCancelDelete, onDelete }: TileProps) {
  const tile = useRef<HTMLDivElement>(null);
  const style = { '--user-color': user.color, '--i': index } as CSSProperties;
  // The tilt is written onto the tile itself: a pointer move changes its transform only.
  const tilt = (rx: number, ry: number) => {
    tile.current?.style.setProperty('--rx', `${rx}deg`);
    tile.current?.style.setProperty('--ry', `${ry}deg`);
  };
  return (
    <div
      ref={tile}
      className={`gate-tile${last ? ' is-last' : ''}${picked ? ' is-picked' : ''}`}
      style={style}
      onPointerMove={(e) => {
        const box = e.currentTarget.getBoundingClientRect();
        if (!box.width || !box.height) return;
        const x = (e.clientX - box.left) / box.width;
        const y = (e.clientY - box.top) / box.height;
        tilt((0.5 - y) * 14, (x - 0.5) * 16);
      }}
      onPointerLeave={() => tilt(0, 0)}
    >
      <button type="button" className="gate-tile-enter-btn" disabled={disabled} onClick={onPick}>
        <LiveAvatar name={user.name} color={user.color} size="lg" pictureUrl={user.avatarUrl} interactive={false} />
        <span className="gate-tile-name">{user.name}</span>
        <span className="gate-tile-enter">Entrer</span>
      </button>
      {confirming ? (
        <div className="gate-tile-confirm">
          <button type="button" className="btn-ghost btn-sm" onClick={onCancelDelete}>
            Annuler
          </button>
          <button type="button" className="btn-danger btn-sm" onClick={onDelete}>
            Supprimer
          </button>
        </div>
      ) : (
        <button type="button" className="gate-tile-delete" title="Supprimer ce profil" aria-label="Supprimer ce profil" disabled={deleteDisabled} onClick={onAskDelete}>
          ×
        </button>
      )}
    </div>
  );
}
