/** Small inline drawings; decorative unless a label is given by the caller. */
import type { JSX } from 'preact';

type P = { class?: string };

const base = (size: number) => ({
  width: size,
  height: size,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': 2,
  'stroke-linecap': 'round' as const,
  'stroke-linejoin': 'round' as const,
  'aria-hidden': 'true' as const,
  focusable: 'false' as const,
});

export const IconDots = (p: P) => (
  <svg {...base(20)} class={p.class}>
    <circle cx="12" cy="5" r="1.4" fill="currentColor" />
    <circle cx="12" cy="12" r="1.4" fill="currentColor" />
    <circle cx="12" cy="19" r="1.4" fill="currentColor" />
  </svg>
);

export const IconList = (p: P) => (
  <svg {...base(16)} class={p.class}>
    <path d="M9 6h11M9 12h11M9 18h11" />
    <path d="M4 6h.01M4 12h.01M4 18h.01" />
  </svg>
);

export const IconChevron = (p: P) => (
  <svg {...base(16)} class={p.class}>
    <path d="M9 6l6 6-6 6" />
  </svg>
);

export const IconRefresh = (p: P) => (
  <svg {...base(16)} class={p.class}>
    <path d="M20 11a8 8 0 1 0-2.3 5.7" />
    <path d="M20 4v7h-7" />
  </svg>
);

export const IconPlay = (p: P) => (
  <svg {...base(14)} class={p.class}>
    <path d="M7 5l12 7-12 7z" fill="currentColor" />
  </svg>
);

export const IconPlus = (p: P) => (
  <svg {...base(16)} class={p.class}>
    <path d="M12 5v14M5 12h14" />
  </svg>
);

export const IconCheck = (p: P) => (
  <svg {...base(16)} class={p.class}>
    <path d="M5 12.5l4.5 4.5L19 7.5" />
  </svg>
);

export const IconDownload = (p: P) => (
  <svg {...base(22)} class={p.class}>
    <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />
  </svg>
);

export const IconSearch = (p: P) => (
  <svg {...base(16)} class={p.class}>
    <circle cx="11" cy="11" r="6.5" />
    <path d="M20 20l-4.2-4.2" />
  </svg>
);

const flag = (children: JSX.Element | JSX.Element[]) => (
  <svg width="20" height="14" viewBox="0 0 30 20" aria-hidden="true" focusable="false" class="flag">
    {children}
  </svg>
);

export const FlagFR = () =>
  flag([
    <rect key="b" width="10" height="20" fill="#0055a4" />,
    <rect key="w" x="10" width="10" height="20" fill="#fff" />,
    <rect key="r" x="20" width="10" height="20" fill="#ef4135" />,
  ]);

export const FlagUK = () =>
  flag([
    <rect key="bg" width="30" height="20" fill="#012169" />,
    <path key="d" d="M0 0l30 20M30 0L0 20" stroke="#fff" stroke-width="4" />,
    <path key="dr" d="M0 0l30 20M30 0L0 20" stroke="#c8102e" stroke-width="1.5" />,
    <path key="c" d="M15 0v20M0 10h30" stroke="#fff" stroke-width="6" />,
    <path key="cr" d="M15 0v20M0 10h30" stroke="#c8102e" stroke-width="3.5" />,
  ]);

export const FlagKR = () =>
  flag([
    <rect key="bg" width="30" height="20" fill="#fff" />,
    <path key="t" d="M10 10a5 5 0 0 1 10 0z" fill="#cd2e3a" />,
    <path key="b" d="M10 10a5 5 0 0 0 10 0z" fill="#0047a0" />,
    <path key="k1" d="M4 4l3 -2M5 5.5l3 -2" stroke="#000" stroke-width="1" />,
    <path key="k2" d="M22 2l3 2M21.5 3.5l3 2" stroke="#000" stroke-width="1" />,
    <path key="k3" d="M4 16l3 2M5 14.5l3 2" stroke="#000" stroke-width="1" />,
    <path key="k4" d="M22 18l3 -2M21.5 16.5l3 -2" stroke="#000" stroke-width="1" />,
  ]);

export const FlagJP = () =>
  flag([<rect key="bg" width="30" height="20" fill="#fff" />, <circle key="c" cx="15" cy="10" r="6" fill="#bc002d" />]);
