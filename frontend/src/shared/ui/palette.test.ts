import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { contrast, customProperties, over, parseColour, type Rgba } from '../../test/contrast';

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'base.css'), 'utf8');
const dark = customProperties(css, ':root');
const PALETTES: Record<string, Record<string, string>> = {
  dark,
  light: { ...dark, ...customProperties(css, '@media (prefers-color-scheme: light)') },
};

// [foreground, then what lies below it, top first, down to an opaque surface]
type Pair = [fg: string, ...below: string[]];

// The task rows: a plain one, and the selected one tinted with the accent.
const ROWS = [['--surface-2'], ['--accent-soft', '--surface']];

// Text at the sizes the pages use (all below the large-text size): 4.5:1.
const TEXT: Pair[] = [
  ...['--bg', '--surface', '--surface-2', '--surface-3'].flatMap((bg): Pair[] => [
    ['--text', bg],
    ['--muted', bg],
  ]),
  ['--faint', '--surface'],
  ['--faint', '--surface-2'],
  ['--accent', '--bg'],
  ['--accent', '--surface'],
  ['--accent', '--surface-2'],
  ['--accent', '--accent-soft', '--surface'],
  ['--text', '--accent-soft', '--surface-2'],
  ['--on-accent', '--accent-strong'],
  ['--on-accent', '--red-strong'],
  ['--on-accent', '--toast-ok'],
  ['--on-accent', '--toast-err'],
  ['--green', '--surface'],
  ['--amber', '--surface'],
  ['--red', '--surface'],
  ['--red', '--bg'],
  ['--green', '--green-soft', '--surface'],
  ['--amber', '--amber-soft', '--surface'],
  ['--red', '--red-soft', '--surface'],
  ['--grey', '--grey-soft', '--surface'],
  ['--amber', '--surface-3'],
  ['--text', '--notes-bg', '--bg'],
  // Inside the task rows: the name, description, date and status pills.
  ...ROWS.flatMap((row): Pair[] => [
    ['--text', ...row],
    ['--muted', ...row],
    ['--faint', ...row],
    ['--green', '--green-soft', ...row],
    ['--amber', '--amber-soft', ...row],
    ['--grey', '--grey-soft', ...row],
  ]),
];

// Focus rings, control edges and the parts of a control that show its state: 3:1.
const NON_TEXT: Pair[] = [
  ['--focus', '--bg'],
  ['--focus', '--surface'],
  ['--focus', '--surface-2'],
  ['--control-border', '--surface'],
  ['--control-border', '--bg'],
  ['--accent-strong', '--surface'],
  ['--muted', '--surface-3'],
  ['--on-accent', '--accent-strong'],
  ['--green', '--surface'],
  ['--grey', '--surface'],
];

/** The colour of a stack of tokens, top first, each painted over the ones below it. */
function resolve(palette: Record<string, string>, stack: string[]): Rgba {
  const [top, ...below] = stack;
  const value = palette[top];
  if (value === undefined) throw new Error(`no ${top}`);
  const colour = parseColour(value);
  if (colour[3] === 1) return colour;
  if (below.length === 0) throw new Error(`${top} is translucent: say what lies below`);
  return over(colour, resolve(palette, below));
}

function failures(palette: Record<string, string>, pairs: Pair[], minimum: number): string[] {
  return pairs.flatMap(([fg, ...below]) => {
    const ratio = contrast(resolve(palette, [fg, ...below]), resolve(palette, below));
    return ratio >= minimum ? [] : [`${fg} on ${below.join(' on ')}: ${ratio.toFixed(2)}`];
  });
}

describe.each(Object.keys(PALETTES))('the %s palette', (name) => {
  const palette = PALETTES[name];

  it('gives every colour token a value in this scheme', () => {
    const light = customProperties(css, '@media (prefers-color-scheme: light)');
    const colourTokens = Object.keys(dark).filter((k) => /^(#|rgba?\()/.test(dark[k]));
    expect(colourTokens.filter((k) => !(k in light))).toEqual([]);
  });

  it('meets 4.5:1 for text', () => {
    expect(failures(palette, TEXT, 4.5)).toEqual([]);
  });

  it('meets 3:1 for focus rings and controls', () => {
    expect(failures(palette, NON_TEXT, 3)).toEqual([]);
  });
});

describe('contrast', () => {
  it.each([
    ['#000', '#fff', 21],
    ['#fff', '#fff', 1],
    ['#777777', '#ffffff', 4.48],
  ])('%s on %s is %f', (a, b, ratio) => {
    expect(contrast(parseColour(a), parseColour(b))).toBeCloseTo(ratio, 2);
  });

  it('blends a translucent colour over what lies below', () => {
    expect(over(parseColour('rgba(255, 255, 255, 0.5)'), parseColour('#000000'))).toEqual([127.5, 127.5, 127.5, 1]);
  });
});
