// The terminal: the door's bytes in, a picture of palette indices out, and the caller's keys
// and clicks turned into the bytes the door should get. It joins the stream splitter, the RIP
// command parser, the drawing engine, the text window and the mouse fields and buttons. No
// DOM: the page gives it a `send` function and shows its surface.

import { TextLayer } from './ansi.mjs';
import { ASPECT, DEFAULT_PALETTE, Surface } from './draw.mjs';
import { glyph } from './glyphs.mjs';
import { decodeHostCommand, parseRipLine } from './ripparse.mjs';
import { StreamSplitter } from './splitter.mjs';

// Button style flags.
export const BUTTON_CLIPBOARD = 1;
export const BUTTON_INVERTABLE = 2;
export const BUTTON_RESET = 4;
export const BUTTON_CHISEL = 8;
export const BUTTON_RECESSED = 16;
export const BUTTON_SHADOW = 32;
export const BUTTON_PLAIN = 256;
export const BUTTON_BEVEL = 512;
export const BUTTON_MOUSE = 1024;
export const BUTTON_UNDERLINE = 2048;
export const BUTTON_SUNKEN = 32768;

// What a button looks like before any style command: grey, bevelled, clickable.
const DEFAULT_BUTTON_STYLE = {
  width: 0, height: 0, orient: 2, flags: BUTTON_PLAIN | BUTTON_BEVEL | BUTTON_MOUSE, bevel: 2,
  label: 0, shadow: 8, bright: 15, dark: 8, surface: 7, underline: 12, corner: 7,
};

export class Terminal {
  constructor({ send = () => {} } = {}) {
    this.send = send;
    this.surface = new Surface();
    this.text = new TextLayer(this.surface);
    this.stats = { unknown: 0, malformed: 0, commands: 0 };
    this.bytesReceived = 0;
    this.pressed = null; // the field or button held down with the mouse
    this.pressedShown = false; // whether it stands inverted on the screen
    this.splitter = new StreamSplitter({
      rip: (line) => this.ripLine(line),
      text: (bytes) => this.text.write(bytes),
      overlong: () => this.stats.malformed++,
      atColumnOne: () => this.text.atColumnOne(),
    });
    this.resetGraphics();
  }

  resetGraphics() {
    this.font = { font: 0, direction: 0, size: 1 };
    this.cp = { x: 0, y: 0 };
    this.regions = [];
    this.buttonStyle = { ...DEFAULT_BUTTON_STYLE };
    this.strokedText = [];
  }

  // ---- input from the door --------------------------------------------------------------

  feed(bytes) {
    // Whatever the door draws now stands; a held button is not turned back over it.
    if (bytes.length > 0) this.pressedShown = false;
    this.bytesReceived += bytes.length;
    this.splitter.feed(bytes);
  }

  ripLine(line) {
    const parsed = parseRipLine(line);
    this.stats.unknown += parsed.unknown;
    this.stats.malformed += parsed.malformed;
    for (const command of parsed.commands) {
      this.stats.commands++;
      this.execute(command);
    }
  }

  execute({ name, args, text }) {
    const s = this.surface;
    const t = this.text;
    // Circles and circular arcs: the radius is horizontal, the vertical one follows the aspect.
    const squeezed = (radius) => Math.round(radius * ASPECT);
    const points = () => {
      const pts = [];
      for (let i = 0; i < args[0]; i++) pts.push([args[1 + 2 * i], args[2 + 2 * i]]);
      return pts;
    };
    switch (name) {
      case '*':
        s.clearScreen();
        s.setViewport(0, 0, 639, 349);
        s.palette = DEFAULT_PALETTE.slice();
        t.reset();
        this.resetGraphics();
        break;
      case 'w': t.setWindow(args[0], args[1], args[2], args[3], args[4], args[5]); break;
      case 'v': s.setViewport(args[0], args[1], args[2], args[3]); break;
      case 'e': t.eraseWindow(); break;
      case 'E': s.eraseViewport(); break;
      case 'g': t.control('H', `${args[1] + 1};${args[0] + 1}`); break;
      case 'H': t.control('H', ''); break;
      case '>': t.eraseToEndOfLine(); break;
      case 'c': s.colour = args[0] & 15; break;
      // EGA colour values run to 63; a larger one leaves its entry as it was.
      case 'Q': s.palette = args.map((v, i) => (v <= 63 ? v : s.palette[i])); break;
      case 'a': if (args[1] <= 63) s.palette[args[0] & 15] = args[1]; break;
      case 'W': s.writeMode = args[0] <= 4 ? args[0] : 0; break;
      case 'm': this.cp = { x: args[0], y: args[1] }; break;
      case 'T': this.drawText(this.cp.x, this.cp.y, text); break;
      case '@': this.drawText(args[0], args[1], text); break;
      case 'Y': {
        const size = Math.min(10, Math.max(1, args[2]));
        this.font = { font: args[0], direction: args[1] & 1, size };
        break;
      }
      case 'X': s.put(args[0], args[1], s.colour); break;
      case 'L': s.line(args[0], args[1], args[2], args[3]); break;
      case 'R': s.rectangle(args[0], args[1], args[2], args[3]); break;
      case 'B': s.bar(args[0], args[1], args[2], args[3]); break;
      case 'C': s.arc(args[0], args[1], args[2], squeezed(args[2]), 0, 360); break;
      case 'A': s.arc(args[0], args[1], args[4], squeezed(args[4]), args[2], args[3]); break;
      case 'O': case 'V': s.arc(args[0], args[1], args[4], args[5], args[2], args[3]); break;
      case 'o': s.filledEllipse(args[0], args[1], args[2], args[3]); break;
      case 'I': s.pieSlice(args[0], args[1], args[4], squeezed(args[4]), args[2], args[3]); break;
      case 'i': s.pieSlice(args[0], args[1], args[4], args[5], args[2], args[3]); break;
      case 'Z': s.bezier([0, 2, 4, 6].map((i) => [args[i], args[i + 1]]), args[8]); break;
      case 'P': s.polyline(points(), true); break;
      case 'p': s.filledPolygon(points()); break;
      case 'l': s.polyline(points(), false); break;
      case 'F':
        if (!this.inStrokedText(args[0], args[1])) s.floodFill(args[0], args[1], args[2] & 15);
        break;
      case '=': s.setLineStyle(args[0], args[1], args[2]); break;
      case 'S': s.setFillStyle(args[0], args[1]); break;
      case 's': s.setUserFill(args.slice(0, 8), args[8]); break;
      case '#': break;
      case '1K': this.regions = []; break;
      case '1M': this.mouseField(args, text); break;
      case '1B': this.setButtonStyle(args); break;
      case '1U': this.button(args, text); break;
      default: break;
    }
  }

  // ---- text in the graphics fonts -------------------------------------------------------

  // Font 0 is the 8 x 8 bitmap font, magnified `size` times. The stroked fonts 1 to 10 are
  // drawn with the same letters at the same size: a stroked font at size n stands about 8n
  // pixels tall too, so layouts keep their proportions. Vertical text is turned a quarter to
  // the left and runs upwards from (x, y + cell - 1).
  //
  // Stroked letters are outlines, and pictures often colour their insides with flood fills
  // seeded inside each letter. Our letters are solid already, and stand elsewhere than the
  // outlines would: such a fill would run out over the whole picture. So the area stroked text
  // would take (rather more than ours, as the stroked letters are taller and wider) is
  // remembered, and a fill seeded there is left out.
  drawText(x, y, text) {
    if (this.font.font !== 0 && text.length > 0) this.rememberStrokedText(x, y, text.length);
    const s = this.surface;
    const n = this.font.size;
    const cell = 8 * n;
    for (let i = 0; i < text.length; i++) {
      const rows = glyph(text.charCodeAt(i) & 0xff, 8);
      for (let r = 0; r < 8; r++) {
        const bits = rows[r];
        if (!bits) continue;
        for (let b = 0; b < 8; b++) {
          if (!((bits >> (7 - b)) & 1)) continue;
          for (let dy = 0; dy < n; dy++) {
            for (let dx = 0; dx < n; dx++) {
              if (this.font.direction === 0) {
                s.put(x + i * cell + b * n + dx, y + r * n + dy, s.colour);
              } else {
                s.put(x + r * n + dy, y + cell - 1 - i * cell - b * n - dx, s.colour);
              }
            }
          }
        }
      }
    }
    if (this.font.direction === 0) this.cp = { x: x + text.length * cell, y };
    else this.cp = { x, y: y - text.length * cell };
  }

  rememberStrokedText(x, y, length) {
    const cell = 8 * this.font.size;
    const along = Math.ceil(length * cell * 1.5);
    this.strokedText.push(
      this.font.direction === 0
        ? { x0: x - cell, y0: y - cell, x1: x + along, y1: y + 3 * cell }
        : { x0: x - cell, y0: y + cell - along, x1: x + 3 * cell, y1: y + 2 * cell },
    );
  }

  inStrokedText(x, y) {
    return this.strokedText.some((z) => x >= z.x0 && x <= z.x1 && y >= z.y0 && y <= z.y1);
  }

  textWidth(text) {
    return text.length * 8 * this.font.size;
  }

  // ---- mouse fields and buttons ---------------------------------------------------------

  mouseField(args, text) {
    const [, x0, y0, x1, y1, , clear] = args;
    this.regions.push({
      x0: Math.min(x0, x1), y0: Math.min(y0, y1), x1: Math.max(x0, x1), y1: Math.max(y0, y1),
      host: decodeHostCommand(text), hotkey: 0, clickable: true, reset: clear === 1,
    });
  }

  setButtonStyle(a) {
    this.buttonStyle = {
      width: a[0], height: a[1], orient: a[2], flags: a[3], bevel: a[4], label: a[5] & 15,
      shadow: a[6] & 15, bright: a[7] & 15, dark: a[8] & 15, surface: a[9] & 15,
      underline: a[12] & 15, corner: a[13] & 15,
    };
  }

  // A button: its face, bevel and chisel as the current style says, its label, and a field
  // that sends its host command when clicked or when its hot key is pressed.
  button(args, text) {
    const st = this.buttonStyle;
    const s = this.surface;
    let [x0, y0, x1, y1] = args;
    const hotkey = args[4];
    [x0, x1] = [Math.min(x0, x1), Math.max(x0, x1)];
    [y0, y1] = [Math.min(y0, y1), Math.max(y0, y1)];
    if (st.width > 0 && st.height > 0) {
      x1 = x0 + st.width - 1;
      y1 = y0 + st.height - 1;
    }
    const parts = text.split('<>');
    const label = parts.length > 1 ? parts[1] : '';
    const host = parts.length > 2 ? parts.slice(2).join('<>') : parts.length === 1 ? parts[0] : '';
    const raw = (x, y, c) => s.rawPut(x, y, c);
    const hline = (xa, xb, y, c) => { for (let x = xa; x <= xb; x++) raw(x, y, c); };
    const vline = (x, ya, yb, c) => { for (let y = ya; y <= yb; y++) raw(x, y, c); };

    s.fillRectRaw(x0, y0, x1, y1, st.surface);
    const light = st.flags & BUTTON_SUNKEN ? st.dark : st.bright;
    const shade = st.flags & BUTTON_SUNKEN ? st.bright : st.dark;
    const bevel = st.flags & BUTTON_BEVEL ? st.bevel : 0;
    for (let k = 1; k <= bevel; k++) {
      hline(x0 - k, x1 + k, y0 - k, light);
      vline(x0 - k, y0 - k, y1 + k, light);
      hline(x0 - k, x1 + k, y1 + k, shade);
      vline(x1 + k, y0 - k, y1 + k, shade);
      raw(x0 - k, y1 + k, st.corner);
      raw(x1 + k, y0 - k, st.corner);
    }
    if (st.flags & BUTTON_RECESSED) {
      const k = bevel + 1;
      hline(x0 - k, x1 + k, y0 - k, 0);
      hline(x0 - k, x1 + k, y1 + k, 0);
      vline(x0 - k, y0 - k, y1 + k, 0);
      vline(x1 + k, y0 - k, y1 + k, 0);
      hline(x0 - k - 1, x1 + k + 1, y0 - k - 1, st.dark);
      vline(x0 - k - 1, y0 - k - 1, y1 + k + 1, st.dark);
      hline(x0 - k - 1, x1 + k + 1, y1 + k + 1, st.bright);
      vline(x1 + k + 1, y0 - k - 1, y1 + k + 1, st.bright);
    }
    if (st.flags & BUTTON_CHISEL) {
      // A groove just inside the face: a dark frame with a light one a pixel lower right.
      const d = y1 - y0 >= 30 ? 3 : 2;
      if (x1 - x0 > 2 * d + 2 && y1 - y0 > 2 * d + 2) {
        const frame = (xa, ya, xb, yb, c) => {
          hline(xa, xb, ya, c); hline(xa, xb, yb, c); vline(xa, ya, yb, c); vline(xb, ya, yb, c);
        };
        frame(x0 + d + 1, y0 + d + 1, x1 - d, y1 - d, st.bright);
        frame(x0 + d, y0 + d, x1 - d - 1, y1 - d - 1, st.dark);
      }
    }
    if (label) this.buttonLabel(x0, y0, x1, y1, bevel, label, hotkey);
    this.regions.push({
      x0: x0 - bevel, y0: y0 - bevel, x1: x1 + bevel, y1: y1 + bevel,
      host: decodeHostCommand(host), hotkey, label,
      clickable: (st.flags & BUTTON_MOUSE) !== 0, reset: (st.flags & BUTTON_RESET) !== 0,
      invertable: (st.flags & BUTTON_INVERTABLE) !== 0,
    });
  }

  buttonLabel(x0, y0, x1, y1, bevel, label, hotkey) {
    const st = this.buttonStyle;
    const s = this.surface;
    const w = this.textWidth(label);
    const h = 8 * this.font.size;
    const gap = bevel + 2;
    let lx = Math.floor((x0 + x1 + 1 - w) / 2);
    let ly = Math.floor((y0 + y1 + 1 - h) / 2);
    switch (st.orient) {
      case 0: ly = y0 - gap - h; break;
      case 1: lx = x0 - gap - w; break;
      case 3: lx = x1 + gap + 1; break;
      case 4: ly = y1 + gap + 1; break;
      default: break;
    }
    // Labels are placed on the screen, not in the viewport.
    const view = s.view;
    s.view = { x0: 0, y0: 0, x1: 639, y1: 349 };
    const keepColour = s.colour;
    const keepDirection = this.font.direction;
    this.font.direction = 0;
    if (st.flags & BUTTON_SHADOW) {
      s.colour = st.shadow;
      this.drawText(lx + 1, ly + 1, label);
    }
    s.colour = st.label;
    this.drawText(lx, ly, label);
    if (st.flags & BUTTON_UNDERLINE && hotkey > 0) {
      const at = label.toUpperCase().indexOf(String.fromCharCode(hotkey).toUpperCase());
      if (at >= 0) {
        const cell = 8 * this.font.size;
        s.fillRectRaw(lx + at * cell, ly + h, lx + at * cell + cell - 2, ly + h, st.underline);
      }
    }
    s.colour = keepColour;
    this.font.direction = keepDirection;
    s.view = view;
  }

  regionAt(x, y) {
    for (let i = this.regions.length - 1; i >= 0; i--) {
      const r = this.regions[i];
      if (r.clickable && x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return r;
    }
    return null;
  }

  activate(region) {
    if (region.reset) {
      this.execute({ name: '*', args: [], text: '' });
    }
    if (region.host.length > 0) this.send(region.host);
  }

  // ---- input from the caller ------------------------------------------------------------

  // The mouse button goes down at screen coordinates; true when on a field or button. An
  // invertable button shows inverted while it is held.
  press(x, y) {
    this.unpress();
    const region = this.regionAt(x, y);
    if (!region) return false;
    this.pressed = region;
    this.pressedShown = region.invertable;
    if (this.pressedShown) this.invert(region);
    return true;
  }

  // The mouse button comes up: the held field or button sends its host command if the pointer
  // is still on it, as with any button on a screen.
  release(x, y) {
    const region = this.pressed;
    if (!region) return false;
    this.unpress();
    const inside = x >= region.x0 && x <= region.x1 && y >= region.y0 && y <= region.y1;
    if (inside) this.activate(region);
    return inside;
  }

  click(x, y) {
    return this.press(x, y) && this.release(x, y);
  }

  unpress() {
    if (this.pressed && this.pressedShown) this.invert(this.pressed);
    this.pressed = null;
    this.pressedShown = false;
  }

  invert(r) {
    const s = this.surface;
    for (let y = r.y0; y <= r.y1; y++) {
      for (let x = r.x0; x <= r.x1; x++) s.rawPut(x, y, s.get(x, y) ^ 15);
    }
  }

  // A key as its byte. A button's hot key sends the button's host command instead; letters
  // match in either case, as the caller sees one key.
  key(code) {
    const fold = (c) => (c >= 97 && c <= 122 ? c - 32 : c);
    for (let i = this.regions.length - 1; i >= 0; i--) {
      const r = this.regions[i];
      if (r.hotkey > 0 && fold(r.hotkey) === fold(code)) {
        this.activate(r);
        return;
      }
    }
    this.send(Uint8Array.of(code & 0xff));
  }

  // ---- reading the screen ---------------------------------------------------------------

  pixel(x, y) {
    return this.surface.get(x, y);
  }

  textAt(row) {
    return this.text.textAt(row);
  }
}
