// The emblem's one source drawing: a tall faceted egg, narrower at the top, with a small leaf
// above it. Facets are the egg cut by horizontal rows and slanted splits; the black outline
// shows through as bands between them. Everything else (the LogoMark paths, the favicon, the
// application icons) is generated from this.

export const VIEW = 494;
const CX = 247;
const EGG = { cy: 292, a: 138, b: 186, taper: 0.2 };
const OUTLINE = 14; // black rim of the egg
const BAND = 12; // black band between facets
const BLACK = '#000000';
const BRIGHT = '#00FF00';
const DARK = '#009200';

function eggPoint(t, shrink) {
  const a = EGG.a - shrink;
  const b = EGG.b - shrink;
  const widen = 1 - EGG.taper * Math.cos(t);
  return [CX + a * widen * Math.sin(t), EGG.cy - b * Math.cos(t)];
}

function eggPolygon(shrink, steps = 180) {
  return Array.from({ length: steps }, (_, i) => eggPoint((2 * Math.PI * i) / steps, shrink));
}

// Keeps the part of a convex polygon where a*x + b*y <= c.
function clip(poly, [a, b, c]) {
  const out = [];
  for (let i = 0; i < poly.length; i++) {
    const p = poly[i];
    const q = poly[(i + 1) % poly.length];
    const fp = a * p[0] + b * p[1] - c;
    const fq = a * q[0] + b * q[1] - c;
    if (fp <= 0) out.push(p);
    if (fp * fq < 0) {
      const k = fp / (fp - fq);
      out.push([p[0] + k * (q[0] - p[0]), p[1] + k * (q[1] - p[1])]);
    }
  }
  return out;
}

// A line through (x1, y1) and (x2, y2) as a half-plane keeping the side of `keep`, moved
// inward by `inset`.
function halfPlane([x1, y1], [x2, y2], keep, inset) {
  let a = y2 - y1;
  let b = x1 - x2;
  const len = Math.hypot(a, b);
  a /= len;
  b /= len;
  let c = a * x1 + b * y1;
  if (a * keep[0] + b * keep[1] > c) {
    a = -a;
    b = -b;
    c = -c;
  }
  return [a, b, c - inset];
}

// Rows from the top of the egg (y limits) and, inside each, slanted splits given as
// [x at the row's top, x at its bottom]; colours left to right.
const ROWS = [
  { y: [100, 196], splits: [], colours: [BRIGHT] },
  { y: [196, 262], splits: [[250, 236]], colours: [BRIGHT, DARK] },
  {
    y: [262, 338],
    splits: [
      [200, 178],
      [298, 316],
    ],
    colours: [DARK, BRIGHT, BRIGHT],
  },
  {
    y: [338, 414],
    splits: [
      [150, 140],
      [238, 232],
      [330, 344],
    ],
    colours: [BRIGHT, DARK, BRIGHT, DARK],
  },
  {
    y: [414, 490],
    splits: [
      [190, 214],
      [300, 282],
    ],
    colours: [BRIGHT, DARK, BRIGHT],
  },
];

function facets() {
  const inner = eggPolygon(OUTLINE);
  const out = [];
  for (const row of ROWS) {
    const [top, bottom] = row.y;
    const bounds = [-1e4, ...row.splits, 1e4];
    for (let i = 0; i < row.colours.length; i++) {
      let poly = inner;
      const mid = [0, (top + bottom) / 2];
      const left = bounds[i];
      const right = bounds[i + 1];
      const lx = typeof left === 'number' ? left : (left[0] + left[1]) / 2;
      const rx = typeof right === 'number' ? right : (right[0] + right[1]) / 2;
      mid[0] = (Math.max(lx, 0) + Math.min(rx, VIEW)) / 2;
      const first = top === ROWS[0].y[0];
      const last = bottom === ROWS[ROWS.length - 1].y[1];
      if (!first) poly = clip(poly, halfPlane([0, top], [VIEW, top], mid, BAND / 2));
      if (!last) poly = clip(poly, halfPlane([0, bottom], [VIEW, bottom], mid, BAND / 2));
      if (typeof left !== 'number') {
        poly = clip(poly, halfPlane([left[0], top], [left[1], bottom], mid, BAND / 2));
      }
      if (typeof right !== 'number') {
        poly = clip(poly, halfPlane([right[0], top], [right[1], bottom], mid, BAND / 2));
      }
      out.push({ poly, fill: row.colours[i] });
    }
  }
  return out;
}

// The small separate shape above the egg: a pointed leaf leaning right.
function leaf(grow) {
  const [x0, y0] = [262, 58];
  const half = 32 + grow;
  const width = 13 + grow;
  const angle = -0.55;
  return Array.from({ length: 48 }, (_, i) => {
    const t = (2 * Math.PI * i) / 48;
    const u = half * Math.cos(t);
    const v = Math.sign(Math.sin(t)) * width * (1 - (u / half) ** 2);
    return [
      x0 + u * Math.cos(angle) - v * Math.sin(angle),
      y0 + u * Math.sin(angle) + v * Math.cos(angle),
    ];
  });
}

function centroid(poly) {
  const n = poly.length;
  return [poly.reduce((s, p) => s + p[0], 0) / n, poly.reduce((s, p) => s + p[1], 0) / n];
}

const r = (v) => Math.round(v * 10) / 10;

// Each path is drawn around its own centre and placed there by a translation.
function placed(poly, fill) {
  const [cx, cy] = centroid(poly).map(r);
  const d = poly.map((p, i) => `${i ? 'L' : 'M'}${r(p[0] - cx)} ${r(p[1] - cy)}`).join('') + 'Z';
  return { d, fill, x: cx, y: cy };
}

/** The 16 paths of the emblem: 2 black outlines, then 9 bright and 5 dark green facets. */
export function emblemPaths() {
  const paths = [placed(eggPolygon(0), BLACK), placed(leaf(OUTLINE / 2), BLACK)];
  paths.push(placed(leaf(-OUTLINE / 2), BRIGHT));
  for (const f of facets()) paths.push(placed(f.poly, f.fill));
  return paths;
}

export function emblemSvg(size = VIEW) {
  const body = emblemPaths()
    .map((p) => `<path fill="${p.fill}" transform="translate(${p.x} ${p.y})" d="${p.d}"/>`)
    .join('');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${VIEW} ${VIEW}">${body}</svg>\n`;
}
