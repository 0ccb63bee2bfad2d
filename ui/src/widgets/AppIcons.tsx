import type { ReactNode } from 'react';

function Icon({ children, box = 24 }: { children: ReactNode; box?: number }) {
  return (
    <svg
      className="app-icon"
      viewBox={`0 0 ${box} ${box}`}
      width="1em"
      height="1em"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.6"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

/** The interface's line icons, drawn in the current text colour. */
export const AppIcons = {
  settings: () => (
    <Icon>
      <circle cx="12" cy="12" r="3.1" />
      <path
        d="M12 3.4v2.2M12 18.4v2.2M4.9 7.1l1.9 1.1M17.2 15.8l1.9 1.1M3.4 12h2.2M18.4 12h2.2M4.9 16.9l1.9-1.1M17.2 8.2l1.9-1.1"
        strokeLinecap="round"
      />
    </Icon>
  ),
  home: () => (
    <Icon>
      <path d="M4 11.5 12 4l8 7.5V20a1 1 0 0 1-1 1h-5v-6H10v6H5a1 1 0 0 1-1-1v-8.5Z" strokeLinejoin="round" />
    </Icon>
  ),
  history: () => (
    <Icon>
      <circle cx="12" cy="12" r="8" />
      <path d="M12 8v4.2l2.6 1.6" strokeLinecap="round" strokeLinejoin="round" />
    </Icon>
  ),
  folder: () => (
    <Icon>
      <path
        d="M3 7.5A1.5 1.5 0 0 1 4.5 6h5l2 2h8A1.5 1.5 0 0 1 21 9.5v8A1.5 1.5 0 0 1 19.5 19h-15A1.5 1.5 0 0 1 3 17.5v-10Z"
        strokeLinejoin="round"
      />
    </Icon>
  ),
  search: () => (
    <Icon>
      <circle cx="11" cy="11" r="6.5" />
      <path d="m16.2 16.2 3.3 3.3" strokeLinecap="round" />
    </Icon>
  ),
  dictionary: () => (
    <Icon>
      <ellipse cx="12" cy="6.5" rx="7" ry="2.6" />
      <path d="M5 6.5v7.2c0 1.4 3.1 2.6 7 2.6s7-1.2 7-2.6V6.5" strokeLinejoin="round" />
      <path d="M5 10.2c0 1.4 3.1 2.6 7 2.6s7-1.2 7-2.6" />
    </Icon>
  ),
  account: () => (
    <Icon>
      <circle cx="12" cy="9" r="3.4" />
      <path d="M5.5 19.2c1.2-3 3.5-4.5 6.5-4.5s5.3 1.5 6.5 4.5" />
      <path d="M17.2 6.2 19 8l2.6-3" strokeLinecap="round" strokeLinejoin="round" />
    </Icon>
  ),
  spotify: () => (
    <Icon>
      <circle cx="12" cy="12" r="9" />
      <path d="M8 10.2c2.8-1.1 5.8-.9 8.4.6M8.4 13c2.2-.8 4.6-.7 6.6.4M8.8 15.6c1.6-.5 3.3-.4 4.8.3" strokeLinecap="round" />
    </Icon>
  ),
  arrow: () => (
    <Icon box={16}>
      <path d="M3 8h10M9 4l4 4-4 4" strokeLinecap="round" strokeLinejoin="round" />
    </Icon>
  ),
};
