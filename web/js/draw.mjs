// The drawing engine: a 640 x 350 buffer of palette indices and the graphics state RIP drawing
// commands work with (colour, write mode, line style, fill style, viewport). No DOM here: the
// page copies the buffer to a canvas, the tests read it directly.
//
// Coordinates given to the drawing calls are relative to the graphics viewport and clipped to
// it, as on the EGA graphics library the protocol was designed around; `rawPut` and
// `fillRectRaw` work in screen coordinates for the text layer and the buttons.

export const WIDTH = 640;
export const HEIGHT = 350;

// EGA colour values (0-63) of the sixteen palette entries after a reset.
export const DEFAULT_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63];

// The EGA stores each colour value as rgbRGB: upper-case bits give two thirds of a channel,
// lower-case one third.
export function egaRgb(value) {
  const channel = (high, low) => ((value >> high) & 1) * 0xaa + ((value >> low) & 1) * 0x55;
  return [channel(2, 5), channel(1, 4), channel(0, 3)];
}

export const WRITE_COPY = 0;
export const WRITE_XOR = 1;
export const WRITE_OR = 2;
export const WRITE_AND = 3;
export const WRITE_NOT = 4;

// Line patterns of the styles solid, dotted, centre line and dashed; style 4 takes its own.
const LINE_PATTERNS = [0xffff, 0xcccc, 0xfc78, 0xf8f8];

// The twelve predefined fill patterns, eight rows each, leftmost pixel in the high bit:
// empty, solid, lines, light slashes, slashes, backslashes, light backslashes, hatch,
// cross-hatch, interleave, wide dots, close dots. Pattern 12 is the user's.
const FILL_PATTERNS = [
  [0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00],
  [0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff],
  [0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00],
  [0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80],
  [0xe0, 0xc1, 0x83, 0x07, 0x0e, 0x1c, 0x38, 0x70],
  [0xf0, 0x78, 0x3c, 0x1e, 0x0f, 0x87, 0xc3, 0xe1],
  [0xa5, 0xd2, 0x69, 0xb4, 0x5a, 0x2d, 0x96, 0x4b],
  [0xff, 0x88, 0x88, 0x88, 0xff, 0x88, 0x88, 0x88],
  [0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81],
  [0xcc, 0x33, 0xcc, 0x33, 0xcc, 0x33, 0xcc, 0x33],
  [0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00],
  [0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00],
];
export const USER_FILL = 12;

// Pixels are square on a 4:3 monitor only at 640 x 480; at 640 x 350 a circle's vertical
// radius is this fraction of its horizontal one.
export const ASPECT = 0.775;

// Visits the pixels of a line from (x0, y0) to (x1, y1), both ends included, in drawing order.
// A callback rather than a list: scenes draw hundreds of lines, and a pair per pixel kept the
// garbage collector busier than the drawing.
function walkLine(x0, y0, x1, y1, visit) {
  const dx = Math.abs(x1 - x0);
  const dy = Math.abs(y1 - y0);
  const sx = x0 < x1 ? 1 : -1;
  const sy = y0 < y1 ? 1 : -1;
  let err = dx - dy;
  let x = x0;
  let y = y0;
  for (;;) {
    visit(x, y);
    if (x === x1 && y === y1) return;
    const e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

export class Surface {
  constructor() {
    this.pixels = new Uint8Array(WIDTH * HEIGHT);
    // Which pixels the arc being drawn has set already: a pixel holds the arc's number.
    this.arcMarks = new Uint32Array(WIDTH * HEIGHT);
    this.arcNumber = 0;
    this.palette = DEFAULT_PALETTE.slice();
    this.resetState();
  }

  resetState() {
    this.colour = 15;
    this.writeMode = WRITE_COPY;
    this.lineStyle = 0;
    this.userLinePattern = 0xffff;
    this.thickness = 1;
    this.fillPattern = 1;
    this.fillColour = 15;
    this.userFill = FILL_PATTERNS[1].slice();
    this.setViewport(0, 0, WIDTH - 1, HEIGHT - 1);
  }

  // ---- state ----------------------------------------------------------------------------

  setViewport(x0, y0, x1, y1) {
    const left = Math.max(0, Math.min(x0, x1));
    const top = Math.max(0, Math.min(y0, y1));
    this.view = {
      x0: left,
      y0: top,
      x1: Math.min(WIDTH - 1, Math.max(x0, x1)),
      y1: Math.min(HEIGHT - 1, Math.max(y0, y1)),
    };
  }

  setLineStyle(style, pattern, thickness) {
    this.lineStyle = style;
    this.userLinePattern = pattern & 0xffff;
    this.thickness = thickness >= 3 ? 3 : 1;
  }

  setFillStyle(pattern, colour) {
    this.fillPattern = pattern;
    this.fillColour = colour & 15;
  }

  setUserFill(rows, colour) {
    this.userFill = rows.map((r) => r & 0xff);
    this.fillPattern = USER_FILL;
    this.fillColour = colour & 15;
  }

  linePattern() {
    return this.lineStyle === 4 ? this.userLinePattern : LINE_PATTERNS[this.lineStyle] ?? 0xffff;
  }

  fillRows() {
    if (this.fillPattern === USER_FILL) return this.userFill;
    return FILL_PATTERNS[this.fillPattern] ?? FILL_PATTERNS[1];
  }

  // ---- pixels ---------------------------------------------------------------------------

  get(x, y) {
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT) return 0;
    return this.pixels[y * WIDTH + x];
  }

  // Screen coordinates, no viewport, no write mode.
  rawPut(x, y, c) {
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT) return;
    this.pixels[y * WIDTH + x] = c & 15;
  }

  fillRectRaw(x0, y0, x1, y1, c) {
    for (let y = Math.max(0, y0); y <= Math.min(HEIGHT - 1, y1); y++) {
      const row = y * WIDTH;
      this.pixels.fill(c & 15, row + Math.max(0, x0), row + Math.min(WIDTH - 1, x1) + 1);
    }
  }

  // Viewport coordinates, clipped, with the write mode (lines, outlines and pixels).
  plot(x, y, c = this.colour) {
    const sx = x + this.view.x0;
    const sy = y + this.view.y0;
    if (sx < this.view.x0 || sy < this.view.y0 || sx > this.view.x1 || sy > this.view.y1) return;
    const i = sy * WIDTH + sx;
    const old = this.pixels[i];
    switch (this.writeMode) {
      case WRITE_XOR: this.pixels[i] = old ^ c; break;
      case WRITE_OR: this.pixels[i] = old | c; break;
      case WRITE_AND: this.pixels[i] = old & c; break;
      case WRITE_NOT: this.pixels[i] = ~c & 15; break;
      default: this.pixels[i] = c & 15;
    }
  }

  // Viewport coordinates, clipped, copy mode: what fills and text use.
  put(x, y, c) {
    const sx = x + this.view.x0;
    const sy = y + this.view.y0;
    if (sx < this.view.x0 || sy < this.view.y0 || sx > this.view.x1 || sy > this.view.y1) return;
    this.pixels[sy * WIDTH + sx] = c & 15;
  }

  // The fill pattern is anchored to the screen, so neighbouring fills line up.
  fillPixel(x, y) {
    const sx = x + this.view.x0;
    const sy = y + this.view.y0;
    const rows = this.fillRows();
    const on = (rows[sy & 7] >> (7 - (sx & 7))) & 1;
    this.put(x, y, on ? this.fillColour : 0);
  }

  // One row of the fill style from xa to xb (viewport coordinates, either order), clipped: the
  // same pixels fillPixel would set one by one.
  fillSpan(xa, xb, y) {
    const v = this.view;
    const sy = y + v.y0;
    if (sy < v.y0 || sy > v.y1) return;
    const from = Math.max(Math.min(xa, xb) + v.x0, v.x0);
    const to = Math.min(Math.max(xa, xb) + v.x0, v.x1);
    if (from > to) return;
    const bits = this.fillRows()[sy & 7] & 0xff;
    const colour = this.fillColour & 15;
    const row = sy * WIDTH;
    if (bits === 0xff || bits === 0) {
      this.pixels.fill(bits ? colour : 0, row + from, row + to + 1);
      return;
    }
    for (let sx = from; sx <= to; sx++) {
      this.pixels[row + sx] = (bits >> (7 - (sx & 7))) & 1 ? colour : 0;
    }
  }

  // ---- primitives -----------------------------------------------------------------------

  // A line in the current colour, line style and thickness. Thick lines are three parallel
  // lines, side by side across the line's main direction.
  line(x0, y0, x1, y1, usePattern = true) {
    const pattern = usePattern ? this.linePattern() : 0xffff;
    if (pattern === 0xffff && this.thickness !== 3 && this.writeMode === WRITE_COPY) {
      this.solidLine(x0, y0, x1, y1);
      return;
    }
    const shallow = Math.abs(x1 - x0) >= Math.abs(y1 - y0);
    const thick = this.thickness === 3;
    let bit = 0;
    walkLine(x0, y0, x1, y1, (x, y) => {
      if ((pattern >> (15 - (bit & 15))) & 1) {
        this.plot(x, y);
        if (thick) {
          if (shallow) {
            this.plot(x, y - 1);
            this.plot(x, y + 1);
          } else {
            this.plot(x - 1, y);
            this.plot(x + 1, y);
          }
        }
      }
      bit++;
    });
  }

  // The common line, one pixel wide, whole and copied: the same pixels as the general walk,
  // written straight into the buffer.
  solidLine(x0, y0, x1, y1) {
    const { x0: vx, y0: vy, x1: vr, y1: vb } = this.view;
    const colour = this.colour & 15;
    const pixels = this.pixels;
    const dx = Math.abs(x1 - x0);
    const dy = Math.abs(y1 - y0);
    const sx = x0 < x1 ? 1 : -1;
    const sy = y0 < y1 ? 1 : -1;
    let err = dx - dy;
    let x = x0;
    let y = y0;
    for (;;) {
      const px = x + vx;
      const py = y + vy;
      if (px >= vx && py >= vy && px <= vr && py <= vb) pixels[py * WIDTH + px] = colour;
      if (x === x1 && y === y1) return;
      const e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        x += sx;
      }
      if (e2 < dx) {
        err += dx;
        y += sy;
      }
    }
  }

  rectangle(x0, y0, x1, y1) {
    this.line(x0, y0, x1, y0);
    this.line(x1, y0, x1, y1);
    this.line(x1, y1, x0, y1);
    this.line(x0, y1, x0, y0);
  }

  bar(x0, y0, x1, y1) {
    const top = Math.max(Math.min(y0, y1), 0);
    const bottom = Math.min(Math.max(y0, y1), this.view.y1 - this.view.y0);
    for (let y = top; y <= bottom; y++) this.fillSpan(x0, x1, y);
  }

  polyline(points, closed) {
    for (let i = 0; i + 1 < points.length; i++) {
      this.line(points[i][0], points[i][1], points[i + 1][0], points[i + 1][1]);
    }
    if (closed && points.length > 2) {
      const last = points[points.length - 1];
      this.line(last[0], last[1], points[0][0], points[0][1]);
    }
  }

  // Fills the inside of a polygon (even-odd rule, pixel centres) with the fill style. Only the
  // rows inside the viewport are worked out, and each edge only on the rows it crosses: a shape
  // far larger than the screen costs no more than one that fits.
  fillPolygon(points) {
    const n = points.length;
    if (n < 3) return;
    let top = Infinity;
    let bottom = -Infinity;
    for (const [, y] of points) {
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
    top = Math.max(top, 0);
    bottom = Math.min(bottom, this.view.y1 - this.view.y0);
    if (top > bottom) return;
    const rows = bottom - top + 1;
    // Crossings per row, counted first and then placed, all in two flat arrays. An edge from
    // ay to by (integers) crosses the centres of rows min(ay, by) to max(ay, by) - 1.
    const starts = new Int32Array(rows + 1);
    for (let i = 0; i < n; i++) {
      const ay = points[i][1];
      const by = points[(i + 1) % n][1];
      if (ay === by) continue;
      const from = Math.max(Math.min(ay, by), top);
      const to = Math.min(Math.max(ay, by) - 1, bottom);
      for (let y = from; y <= to; y++) starts[y - top + 1]++;
    }
    for (let r = 0; r < rows; r++) starts[r + 1] += starts[r];
    const xs = new Float64Array(starts[rows]);
    const used = new Int32Array(rows);
    for (let i = 0; i < n; i++) {
      const a = points[i];
      const b = points[(i + 1) % n];
      const ax = a[0];
      const ay = a[1];
      const bx = b[0];
      const by = b[1];
      if (ay === by) continue;
      const from = Math.max(Math.min(ay, by), top);
      const to = Math.min(Math.max(ay, by) - 1, bottom);
      for (let y = from; y <= to; y++) {
        const r = y - top;
        xs[starts[r] + used[r]++] = ax + ((y + 0.5 - ay) * (bx - ax)) / (by - ay);
      }
    }
    for (let r = 0; r < rows; r++) {
      const first = starts[r];
      const end = starts[r + 1];
      // Few crossings to a row as a rule: an insertion sort; many: the typed array's own.
      if (end - first > 16) xs.subarray(first, end).sort();
      for (let i = first + 1; i < end; i++) {
        const x = xs[i];
        let j = i - 1;
        while (j >= first && xs[j] > x) {
          xs[j + 1] = xs[j];
          j--;
        }
        xs[j + 1] = x;
      }
      for (let i = first; i + 1 < end; i += 2) {
        const from = Math.ceil(xs[i] - 0.5);
        const to = Math.floor(xs[i + 1] - 0.5);
        if (from <= to) this.fillSpan(from, to, r + top);
      }
    }
  }

  // The polygon's outline is drawn after its inside, so that it stays whole.
  filledPolygon(points) {
    this.fillPolygon(points);
    this.polyline(points, true);
  }

  // Points of an elliptical arc, counter-clockwise from `start` to `end` degrees (0 = three
  // o'clock), close enough together to join with lines.
  arcPoints(cx, cy, rx, ry, start, end) {
    let a0 = start;
    let a1 = end;
    while (a1 <= a0) a1 += 360;
    if (end === start) a1 = a0 + 360;
    const steps = Math.max(8, Math.ceil(((a1 - a0) / 360) * 2 * Math.PI * Math.max(rx, ry, 1)));
    const points = [];
    for (let i = 0; i <= steps; i++) {
      const a = ((a0 + ((a1 - a0) * i) / steps) * Math.PI) / 180;
      points.push([Math.round(cx + rx * Math.cos(a)), Math.round(cy - ry * Math.sin(a))]);
    }
    return points;
  }

  // Arcs and ellipses keep the thickness but not the dash pattern of the line style.
  arc(cx, cy, rx, ry, start, end, pts = this.arcPoints(cx, cy, rx, ry, start, end)) {
    this.arcNumber = (this.arcNumber + 1) >>> 0;
    if (this.arcNumber === 0) {
      this.arcMarks.fill(0);
      this.arcNumber = 1;
    }
    for (let i = 1; i < pts.length; i++) this.lineOnce(pts[i - 1], pts[i]);
    if (pts.length === 1) this.plot(pts[0][0], pts[0][1]);
  }

  // A solid joining line that sets each pixel only once, so an XOR arc does not cancel itself
  // where its pieces meet.
  // Pixels outside the viewport are never set, so only those inside need remembering.
  lineOnce([x0, y0], [x1, y1]) {
    const v = this.view;
    const marks = this.arcMarks;
    const number = this.arcNumber;
    const mark = (px, py) => {
      const sx = px + v.x0;
      const sy = py + v.y0;
      if (sx < v.x0 || sy < v.y0 || sx > v.x1 || sy > v.y1) return;
      const i = sy * WIDTH + sx;
      if (marks[i] === number) return;
      marks[i] = number;
      this.plot(px, py);
    };
    if (this.thickness !== 3) {
      // The thin arc, the common one: the same walk, without a call per pixel.
      const dx = Math.abs(x1 - x0);
      const dy = Math.abs(y1 - y0);
      const sx = x0 < x1 ? 1 : -1;
      const sy = y0 < y1 ? 1 : -1;
      let err = dx - dy;
      let x = x0;
      let y = y0;
      for (;;) {
        const px = x + v.x0;
        const py = y + v.y0;
        if (px >= v.x0 && py >= v.y0 && px <= v.x1 && py <= v.y1 && marks[py * WIDTH + px] !== number) {
          marks[py * WIDTH + px] = number;
          this.plot(x, y);
        }
        if (x === x1 && y === y1) return;
        const e2 = 2 * err;
        if (e2 > -dy) {
          err -= dy;
          x += sx;
        }
        if (e2 < dx) {
          err += dx;
          y += sy;
        }
      }
    }
    walkLine(x0, y0, x1, y1, (x, y) => {
      mark(x, y);
      mark(x + 1, y);
      mark(x - 1, y);
      mark(x, y + 1);
      mark(x, y - 1);
    });
  }

  // A filled ellipse: inside in the fill style, outline in the drawing colour.
  filledEllipse(cx, cy, rx, ry) {
    const pts = this.arcPoints(cx, cy, rx, ry, 0, 360);
    this.fillPolygon(pts);
    this.arc(cx, cy, rx, ry, 0, 360, pts);
  }

  // A pie slice: the arc and the two radii, the inside in the fill style.
  pieSlice(cx, cy, rx, ry, start, end) {
    const pts = this.arcPoints(cx, cy, rx, ry, start, end);
    const shape = [[cx, cy], ...pts];
    this.fillPolygon(shape);
    this.arc(cx, cy, rx, ry, start, end, pts);
    const first = pts[0];
    const last = pts[pts.length - 1];
    this.line(cx, cy, first[0], first[1], false);
    this.line(cx, cy, last[0], last[1], false);
  }

  // A cubic Bezier curve through `count` straight pieces.
  bezier(p, count) {
    const n = Math.max(1, count);
    const points = [];
    for (let i = 0; i <= n; i++) {
      const t = i / n;
      const u = 1 - t;
      const a = u * u * u;
      const b = 3 * u * u * t;
      const c = 3 * u * t * t;
      const d = t * t * t;
      points.push([
        Math.round(a * p[0][0] + b * p[1][0] + c * p[2][0] + d * p[3][0]),
        Math.round(a * p[0][1] + b * p[1][1] + c * p[2][1] + d * p[3][1]),
      ]);
    }
    this.polyline(points, false);
  }

  // Fills the area around (x, y) bounded by pixels of colour `border` (or the viewport edge)
  // with the fill style. Nothing happens when the point itself has the border colour.
  floodFill(x, y, border) {
    const v = this.view;
    const w = v.x1 - v.x0 + 1;
    const h = v.y1 - v.y0 + 1;
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const isBorder = (px, py) => this.pixels[(py + v.y0) * WIDTH + px + v.x0] === border;
    if (isBorder(x, y)) return;
    // The region is found first and painted afterwards: a pattern in the border colour must
    // not stop the search half-way.
    const inside = new Uint8Array(w * h);
    const stack = [[x, y]];
    while (stack.length > 0) {
      const [sx, sy] = stack.pop();
      if (inside[sy * w + sx] || isBorder(sx, sy)) continue;
      let left = sx;
      while (left > 0 && !isBorder(left - 1, sy) && !inside[sy * w + left - 1]) left--;
      let right = sx;
      while (right < w - 1 && !isBorder(right + 1, sy) && !inside[sy * w + right + 1]) right++;
      for (let px = left; px <= right; px++) inside[sy * w + px] = 1;
      for (const ny of [sy - 1, sy + 1]) {
        if (ny < 0 || ny >= h) continue;
        let open = false;
        for (let px = left; px <= right; px++) {
          const free = !inside[ny * w + px] && !isBorder(px, ny);
          if (free && !open) stack.push([px, ny]);
          open = free;
        }
      }
    }
    for (let py = 0; py < h; py++) {
      let px = 0;
      while (px < w) {
        if (!inside[py * w + px]) {
          px++;
          continue;
        }
        const from = px;
        while (px < w && inside[py * w + px]) px++;
        this.fillSpan(from, px - 1, py);
      }
    }
  }

  eraseViewport() {
    const v = this.view;
    this.fillRectRaw(v.x0, v.y0, v.x1, v.y1, 0);
  }

  clearScreen() {
    this.pixels.fill(0);
  }
}
