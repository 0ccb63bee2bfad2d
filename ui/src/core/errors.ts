// The texts a screen shows for a failure: the core's sentence as it came, or a fallback.

function textOf(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return fallback;
}

export const errorText = (error: unknown): string => textOf(error, 'Une erreur est survenue.');

/** The same rule for the Spotify screens. */
export const spotifyErrorText = (error: unknown): string => textOf(error, 'Erreur Spotify inattendue.');
