// Whose data the stores read and write: the user who entered, or null (then nothing is sent on
// anyone's behalf).

let scope: string | null = null;

export const setUserScope = (userId: string | null): void => {
  scope = userId;
};

export const currentUserScope = (): string | null => scope;
