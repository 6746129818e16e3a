'use strict';
// The simulation viewer. The host's script elements call CV.head, then CV.table for the
// knitting rows' program rows, per view CV.view and CV.band for each band of rows, then
// CV.src for each run of the program's lines, CV.source, CV.table for the rows' lines, and
// CV.ready. Bands, line runs and tables stay packed until they are needed; each frame draws
// only the device pixels of the canvas, so the cost of a frame does not grow with the program.
window.CV = (function () {
  const BAND = 256;                  // display rows per band, as the host writes them
  const GUTTER = 84;                 // css px left of the cells: finding marks, labels, F/B, attribute boxes
  const RULER = 18;                  // css px below the cells: needle numbers
  const CACHE_BYTES = 192 << 20;     // unpacked bands kept, per view
  const LINE_HEIGHT = 16;            // of the program's text
  const SOURCE_MAX_PX = 8000000;     // the text pane's scroll height at most; longer texts are scaled
  const RUN_CACHE = 64;              // unpacked runs of lines kept
  const VIEW_NAMES = ['Simulation', 'Jacquard front', 'Jacquard back'];
  // Glyph numbers of the host's picture.
  const G = {EMPTY: 0, KNIT: 1, TUCK: 2, FLOAT: 3, XOUT: 4, XIN: 5, PASS: 6, SPLIT: 7, SELECTED: 8,
    RELEASE: 9, PARKED: 10, COLLISION: 11, COMB: 12, CLAMP: 13, CLAMP_OPEN: 14, CUTTER: 15, EDGE: 16,
    BAR_TOP: 17, BAR_EMPTY: 18, BAR_RAIL: 19, BAR_BODY: 20, BAR_FEED: 21, BAR_FEED_LINE: 22, UNKNOWN: 23};
  const DROPS = new Set([G.KNIT, G.TUCK, G.SPLIT]);  // without yarn: the loops dropped
  const SPECIAL_COLOURS = {207: 'no yarn', 208: 'nothing', 209: 'empty rail', 217: 'collision mark'};
  const MARK = {error: '#d01010', warning: '#f08c00', line: '#1565c0'};

  // What the page shows, for people and for tests (also written into #viewer-state).
  const S = window.viewerState = {
    ready: false, error: null, view: 0, views: [], rows: 0, needles: 0, cell: 0,
    firstRow: 0, lastRow: 0, firstColumn: 0, lastColumn: 0, rowsDrawn: 0, pendingBands: 0, bandsDecoded: 0,
    frames: 0, readyMs: null, firstDrawMs: null, lastDrawMs: 0, maxDrawMs: 0, hover: '', findings: 0, selected: null,
    fit: null, line: 0, lineCells: [], lineRow: 0, cellSelected: null, sourceTop: 0, sourceLines: 0,
    sourceHeld: 0, legend: [], legendGlyphs: [], findingMarks: 0, pending: 0,
  };

  const frameTimes = [];              // of the last whole frames, in ms
  let head = null;
  let meta = {findings: [], carriers: {}};
  const views = [];
  const tables = {};                  // name -> {count, text, value: Promise}
  const runs = [];                    // runs of the program's lines: {first, count, text, lines, loading}
  let sourceInfo = {read: false, lines: 0, held: 0, heldTo: 0};
  let canvas = null, ctx = null, image = null, stateEl = null, hoverEl = null;
  let sourceEl = null, spacerEl = null, linesEl = null;
  let dpr = 1, cssW = 0, cssH = 0;
  let current = 0;
  let mouse = null;                  // pointer in css px of the canvas
  let drag = null;
  let scheduled = false;
  let anim = null;
  let findingLines = new Map();       // line -> severity of its worst finding
  let findingRows = [];               // per finding with a row: [displayRow, column, severity]
  const colours = [];                // per [jacquard][bar][full] a cache of cell colours
  const labelDecoder = new TextDecoder('windows-1252');
  const textDecoder = new TextDecoder('utf-8');

  function rgba(rgb) {  // ImageData words are little-endian RGBA
    return (0xFF000000 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF)) >>> 0;
  }
  const WHITE = rgba(0xFFFFFF), INK = rgba(0x282828), RED = rgba(0xDC1414), GRID = rgba(0xE1E1E1);
  const PAGE = rgba(0xF4F4F4), PENDING = rgba(0xD8DCE4);
  const ATTRIBUTE = {210: 0x96BEFF, 211: 0xFFE678, 212: 0x8CDC8C, 213: 0xFF963C};

  function tint(rgb) {
    const f = (v) => ((v + 3 * 255) / 4) | 0;
    return f(rgb >> 16 & 0xFF) << 16 | f(rgb >> 8 & 0xFF) << 8 | f(rgb & 0xFF);
  }
  function isYarn(c) { return c >= 1 && c <= 254 && !(c in SPECIAL_COLOURS); }
  function css(rgb) { return '#' + (rgb & 0xFFFFFF).toString(16).padStart(6, '0'); }

  // The one colour of a cell, as the host's compact picture has it; with `full` (cells large
  // enough for glyphs) a cell without yarn is white, its glyph drawn over it, as the full PNG
  // picture has it.
  function cellColour(symbol, colour, bar, jacquard, full) {
    const pal = head.tables.palette;
    if (jacquard) return colour === 208 || colour === 0 ? WHITE : rgba(pal[colour]);
    const yarn = isYarn(colour);
    const g = head.tables.glyphs[bar ? 1 : 0][symbol];
    switch (g) {
      case G.EMPTY:
      case G.BAR_EMPTY:
        if (bar && colour === 209) return rgba(pal[209]);
        return !bar && yarn ? rgba(tint(pal[colour])) : WHITE;
      // A yarn passing an empty needle: its tint, white where its glyph is drawn, or plain
      // jersey would show a back bed full of floats.
      case G.FLOAT: return yarn && !full ? rgba(tint(pal[colour])) : WHITE;
      case G.BAR_RAIL: return rgba(0x969696);
      case G.BAR_TOP: return rgba(0x5A5A5A);
      case G.COLLISION: return RED;
      default:
        if (yarn) return rgba(pal[colour]);
        // A stitch without yarn drops the needle's loops: ink, its glyph drawn in white.
        return colour === 217 ? RED : full && !bar && !DROPS.has(g) ? WHITE : INK;
    }
  }
  function colourTable(jacquard, bar, full) {
    const k = (jacquard ? 4 : 0) + (bar ? 2 : 0) + (full ? 1 : 0);
    if (!colours[k]) colours[k] = new Uint32Array(65536);  // 0: not yet known
    return colours[k];
  }

  // ---- names ------------------------------------------------------------------------------

  // A needle as knitout counts it (the program's numbers for a program file): f13, b4.
  function needleName(c, back) { return (back ? 'b' : 'f') + (c - head.leftMargin + head.needleOffset); }
  function needleNumber(c) { return c - head.leftMargin + head.needleOffset; }
  // The carrier of a slot as `check` names it: knitout's name, else "slot N".
  function carrierName(slot) {
    const name = head.carrierNames[slot - 1];
    return name !== undefined && name !== '' ? name : 'slot ' + slot;
  }
  // The same as drawn in a cell: a name of up to two characters, else '#'.
  function cellName(slot) {
    const name = head.carrierNames[slot - 1];
    const text = name !== undefined && name !== '' ? name : String(slot);
    return text.length <= 2 ? text : '#';
  }
  function carrierText(code) {
    if (code in SPECIAL_COLOURS) return SPECIAL_COLOURS[code];
    if (code === 0) return 'none';
    const c = meta.carriers[code];
    const named = head.carrierNames[code - 1] !== undefined;
    const rail = c ? 'rail ' + c[0] : '';
    if (named) return 'carrier ' + carrierName(code) + ' (slot ' + code + (rail ? ', ' + rail : '') + ')';
    return 'carrier slot ' + code + (rail ? ' (' + rail + ')' : '');
  }

  // ---- packed data ------------------------------------------------------------------------

  function unpack(text) {
    const bin = atob(text);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer().then((buffer) => new Uint8Array(buffer));
  }

  // Reads an unsigned LEB128 number at b[p.at].
  function varint(b, p) {
    let v = 0, scale = 1, byte;
    do {
      byte = b[p.at++];
      v += (byte & 0x7F) * scale;
      scale *= 128;
    } while (byte & 0x80);
    return v;
  }
  function unzigzag(z) { return z % 2 ? -(z + 1) / 2 : z / 2; }

  // A table of whole numbers (docs/viewer.md), as a promise of its Int32Array.
  function table(name) {
    const t = tables[name];
    if (!t) return Promise.resolve(new Int32Array(0));
    if (!t.value) {
      t.value = unpack(t.text).then((b) => {
        const out = new Int32Array(t.count);
        const p = {at: 0};
        let v = 0;
        for (let i = 0; i < t.count && p.at < b.length; i++) out[i] = v += unzigzag(varint(b, p));
        return out;
      });
    }
    return t.value;
  }

  function parseBand(b) {
    const n = head.needles;
    const rows = [];
    let p = 0;
    while (p < b.length) {
      const tag = b[p++];
      const source = tag & 1 ? b[p++] : -1;
      const line = (b[p] | b[p + 1] << 8 | b[p + 2] << 16 | b[p + 3] << 24) >>> 0;
      p += 4;
      const attribute = b[p++], flag = b[p++];
      const frontRacking = b[p++] << 24 >> 24, backRacking = b[p++] << 24 >> 24;
      const direction = b[p++];
      const labelLength = b[p++];
      const label = labelDecoder.decode(b.subarray(p, p + labelLength));
      p += labelLength;
      let cells;
      if (source >= 0) {
        cells = rows[source].cells;
      } else {
        const symbols = b.subarray(p, p + n), colourCodes = b.subarray(p + n, p + 2 * n);
        p += 2 * n;
        let densities = null;
        if (tag & 4) {
          densities = new Int16Array(n);
          for (let c = 0; c < n; c++) densities[c] = (b[p + c] | b[p + n + c] << 8) << 16 >> 16;
          p += 2 * n;
        }
        cells = {symbols, colours: colourCodes, densities, pixels: [null, null, null, null]};
      }
      let lines = null;
      if (tag & 8) {  // the cells' lines: kept packed, read when a cell is asked for
        lines = p;
        for (let c = 0; c < n; c++) while (b[p++] & 0x80);
      }
      rows.push({line, attribute, flag, frontRacking, backRacking, direction, label, bar: !!(tag & 2), cells,
        bytes: b, lines});
    }
    return {rows, bytes: b.length + rows.length * 64};
  }

  // The program line of a cell: the line of its needle's operation where the row has them, else
  // the row's own line.
  function lineOfCell(row, c) {
    if (!row || row.bar) return 0;
    if (row.lines === null) return row.line;
    const p = {at: row.lines};
    let previous = row.line;
    for (let k = 0; k <= c; k++) {
      const z = varint(row.bytes, p);
      if (z === 0) {
        if (k === c) return 0;
        continue;
      }
      previous += unzigzag(z - 1);
      if (k === c) return previous;
    }
    return 0;
  }
  function cellLines(row) {
    const n = head.needles, out = new Int32Array(n);
    if (row.lines === null) return null;
    const p = {at: row.lines};
    let previous = row.line;
    for (let c = 0; c < n; c++) {
      const z = varint(row.bytes, p);
      if (z !== 0) out[c] = previous += unzigzag(z - 1);
    }
    return out;
  }

  // The band, or null while it is being unpacked (the frame is drawn again when it is).
  function band(v, k) {
    const hit = v.cache.get(k);
    if (hit) {
      v.cache.delete(k);  // most recently used last
      v.cache.set(k, hit);
      return hit;
    }
    loadBand(v, k);
    return null;
  }
  function loadBand(v, k) {
    if (v.loading.has(k)) return v.loading.get(k);
    if (v.bands[k] === undefined) return Promise.resolve(null);
    S.pendingBands++;
    const promise = unpack(v.bands[k]).then((bytes) => {
      const b = parseBand(bytes);
      v.cache.set(k, b);
      v.cacheBytes += b.bytes;
      S.bandsDecoded++;
      for (const [key, old] of v.cache) {
        if (v.cacheBytes <= CACHE_BYTES || v.cache.size <= 4) break;
        v.cache.delete(key);
        v.cacheBytes -= old.bytes;
      }
      return b;
    }).catch((e) => { S.error = 'band ' + k + ': ' + e; return null; }).finally(() => {
      v.loading.delete(k);
      S.pendingBands--;
      schedule();
    });
    v.loading.set(k, promise);
    return promise;
  }

  function rowAt(v, r) {
    if (r < 1 || r > v.rows) return null;
    const b = band(v, Math.floor((r - 1) / BAND));
    return b ? b.rows[(r - 1) % BAND] : null;
  }
  async function rowAsync(v, r) {
    if (r < 1 || r > v.rows) return null;
    const k = Math.floor((r - 1) / BAND);
    const b = v.cache.get(k) || await loadBand(v, k);
    return b ? b.rows[(r - 1) % BAND] : null;
  }

  function rowPixels(row, jacquard, full) {
    const cells = row.cells;
    const k = (row.bar ? 1 : 0) + (full ? 2 : 0);
    if (cells.pixels[k]) return cells.pixels[k];
    const t = colourTable(jacquard, row.bar, full);
    const n = head.needles;
    const out = new Uint32Array(n);
    for (let c = 0; c < n; c++) {
      const key = cells.symbols[c] << 8 | cells.colours[c];
      let colour = t[key];
      if (colour === 0) colour = t[key] = cellColour(cells.symbols[c], cells.colours[c], row.bar, jacquard, full);
      out[c] = colour;
    }
    cells.pixels[k] = out;
    return out;
  }

  // ---- the program's text ------------------------------------------------------------------

  function runOf(line) {
    let lo = 0, hi = runs.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1, r = runs[mid];
      if (line < r.first) hi = mid - 1;
      else if (line >= r.first + r.count) lo = mid + 1;
      else return r;
    }
    return null;
  }
  let runsUnpacked = [];
  // The text of a line: a string, null while its run is being unpacked (`then` is called when
  // it is), undefined when the page does not hold it.
  function lineText(line, then) {
    const r = runOf(line);
    if (!r) return undefined;
    if (r.lines) return r.lines[line - r.first];
    if (!r.loading) {
      S.pending++;
      r.loading = unpack(r.text).then((b) => {
        r.lines = textDecoder.decode(b).split('\n');
        runsUnpacked.push(r);
        if (runsUnpacked.length > RUN_CACHE) runsUnpacked.shift().lines = null;
      }).catch((e) => { S.error = 'lines ' + r.first + ': ' + e; }).finally(() => { r.loading = null; S.pending--; });
    }
    if (then) r.loading.then(then);
    return null;
  }

  function sourceGeometry() {
    const total = sourceInfo.lines;
    const height = sourceEl.clientHeight;
    const full = total * LINE_HEIGHT;
    const scaled = full > SOURCE_MAX_PX;
    return {total, height, scaled, spacer: scaled ? SOURCE_MAX_PX : full, visible: Math.ceil(height / LINE_HEIGHT) + 1};
  }
  function topLine() {
    const g = sourceGeometry();
    if (!g.scaled) return Math.floor(sourceEl.scrollTop / LINE_HEIGHT) + 1;
    const f = sourceEl.scrollTop / Math.max(1, g.spacer - g.height);
    return Math.max(1, Math.floor(f * Math.max(0, g.total - g.visible + 1)) + 1);
  }
  function scrollToLine(line) {
    const g = sourceGeometry();
    if (!g.scaled) {
      sourceEl.scrollTop = (line - 1) * LINE_HEIGHT - g.height / 2 + LINE_HEIGHT / 2;
    } else {
      const f = (line - 1 - g.visible / 2) / Math.max(1, g.total - g.visible + 1);
      sourceEl.scrollTop = Math.max(0, Math.min(1, f)) * (g.spacer - g.height);
    }
    renderSource();
  }

  let renderQueued = false;
  function renderSource() {
    if (!sourceEl || !sourceInfo.read) return;
    const g = sourceGeometry();
    const first = topLine();
    const last = Math.min(g.total, first + g.visible);
    linesEl.style.top = (g.scaled ? sourceEl.scrollTop : (first - 1) * LINE_HEIGHT) + 'px';
    const rowFirst = S.lineRowFirst || 0, rowLast = S.lineRowLast || 0;
    const parts = [];
    let waiting = false;
    for (let l = first; l <= last; l++) {
      let text = lineText(l, () => {
        if (!renderQueued) {
          renderQueued = true;
          requestAnimationFrame(() => { renderQueued = false; renderSource(); });
        }
      });
      let cls = 'ln';
      if (text === null) waiting = true, text = '', cls += ' wait';
      if (text === undefined) text = '\u2026 not in the page', cls += ' gone';
      if (l === S.line) cls += ' on';
      else if (l >= rowFirst && l <= rowLast) cls += ' row';
      const hit = findingLines.get(l);
      if (hit) cls += ' hit-' + hit;
      parts.push({l, cls, text});
    }
    linesEl.textContent = '';
    for (const {l, cls, text} of parts) {
      const div = document.createElement('div');
      div.className = cls;
      div.dataset.line = l;
      const no = document.createElement('span');
      no.className = 'no';
      no.textContent = l;
      const tx = document.createElement('span');
      tx.className = 'tx';
      tx.textContent = text;
      div.append(no, tx);
      linesEl.appendChild(div);
    }
    S.sourceTop = first;
    S.sourceWaiting = waiting;
    publish();
  }

  // ---- lines and cells ----------------------------------------------------------------------

  let rowIndex = null;  // per program row its knitting rows (first, then a chain)
  async function knittingRowsOf(programRow) {
    if (!rowIndex) {
      const knit = await table('knit');
      const first = new Int32Array((tables.rowFirst ? tables.rowFirst.count : 0) + 2);
      const next = new Int32Array(knit.length + 2);
      for (let k = knit.length; k >= 1; k--) {
        const p = knit[k - 1];
        if (p <= 0 || p >= first.length) continue;
        next[k] = first[p];
        first[p] = k;
      }
      rowIndex = {first, next};
    }
    const out = [];
    if (programRow < rowIndex.first.length) {
      for (let k = rowIndex.first[programRow]; k && out.length < 64; k = rowIndex.next[k]) out.push(k);
    }
    return out;
  }
  // The program row (1-based) whose lines hold `line`, 0: none; with its first and last line.
  async function programRowOf(line) {
    const first = await table('rowFirst'), last = await table('rowLast');
    let lo = 0, hi = first.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (last[mid] < line) lo = mid + 1;
      else hi = mid - 1;
    }
    if (lo < first.length && first[lo] <= line && line <= last[lo]) {
      return {row: lo + 1, first: first[lo], last: Math.min(last[lo], sourceInfo.lines || last[lo])};
    }
    return {row: 0, first: 0, last: 0};
  }
  // The cells whose operation is on `line`; where none of the row's cells are (a carrier's
  // line, a program file's row), the row's display rows whole (column -1).
  async function cellsOfLine(line) {
    const found = await programRowOf(line);
    const cells = [];
    if (!found.row || !views[0]) return {found, cells};
    const v = views[0];
    const simRows = v.rows - v.barRows;
    const knitting = await knittingRowsOf(found.row);
    for (const k of knitting) {
      for (const r of [2 * k - 1, 2 * k]) {
        if (r > simRows) continue;
        const row = await rowAsync(v, r);
        const lines = row ? cellLines(row) : null;
        if (!lines) continue;
        for (let c = 0; c < lines.length; c++) if (lines[c] === line) cells.push({row: r, column: c});
      }
    }
    if (cells.length === 0) {
      for (const k of knitting) {
        for (const r of [2 * k - 1, 2 * k]) if (r <= simRows) cells.push({row: r, column: -1});
      }
    }
    return {found, cells};
  }

  let selectSerial = 0;
  // Highlights a line in the text and its cells on the fabric; `cell` is the cell clicked, if
  // any (the fabric then stays where it is).
  async function selectLine(line, cell) {
    const serial = ++selectSerial;
    S.line = line;
    S.cellSelected = cell || null;
    S.pending++;
    try {
      const {found, cells} = await cellsOfLine(line);
      if (serial !== selectSerial) return;
      S.lineCells = cells;
      S.lineRow = found.row;
      S.lineRowFirst = found.first;
      S.lineRowLast = found.last;
      if (!cell && cells.length > 0) {
        switchTo(0);
        const c = cells.find((x) => x.column >= 0) || cells[0];
        showRow(c.row, c.column);
      }
    } finally {
      S.pending--;
    }
    scrollToLine(line);
    schedule();
  }

  // ---- geometry ---------------------------------------------------------------------------

  function view() { return views[current]; }
  function viewW() { return Math.max(1, cssW - GUTTER); }
  function viewH() { return Math.max(1, cssH - RULER); }
  function minCell(v) { return Math.min(1, viewH() / Math.max(1, v.rows)); }
  // Columns never get narrower than the width that shows every needle: zoomed out further,
  // only the rows shrink, so the whole program stays as wide as the window.
  function columnWidth(v) { return Math.max(v.cell, Math.min(viewW() / head.needles, 64)); }
  function clamp(v) {
    v.cell = Math.max(minCell(v), Math.min(64, v.cell));
    const w = head.needles * columnWidth(v), h = v.rows * v.cell;
    v.x = w <= viewW() ? 0 : Math.max(0, Math.min(w - viewW(), v.x));
    // A short view sits at the bottom: display row 1 is the lowest.
    v.y = h <= viewH() ? h - viewH() : Math.max(0, Math.min(h - viewH(), v.y));
  }
  // Display row and column under a point of the canvas (css px); column -1 in the gutter.
  function cellAt(x, y) {
    const v = view();
    const r = v.rows - Math.floor((v.y + y) / v.cell);
    const c = x < GUTTER ? -1 : Math.floor((v.x + x - GUTTER) / columnWidth(v));
    return {r, c};
  }
  function zoomAt(x, y, factor) {
    const v = view();
    const cx = (v.x + x - GUTTER) / columnWidth(v), cy = (v.y + y) / v.cell;
    v.cell *= factor;
    clamp(v);
    v.x = cx * columnWidth(v) - (x - GUTTER);
    v.y = cy * v.cell - y;
    clamp(v);
    schedule();
  }
  // Zooms smoothly to `cell` around the point, over a few frames.
  function animateZoom(x, y, cell) {
    const v = view();
    const from = v.cell, start = performance.now();
    anim = (now) => {
      const t = Math.min(1, (now - start) / 160);
      const target = from * Math.pow(cell / from, t);
      zoomAt(x, y, target / v.cell);
      return t < 1;
    };
    schedule();
  }
  // Columns first..last across the window, the rows as high as the columns are wide.
  function fitColumns(v, first, last) {
    v.cell = Math.min(64, viewW() / Math.max(1, last - first + 1));
    clamp(v);
    v.x = first * columnWidth(v);
    clamp(v);
  }
  function showRow(r, c) {
    const v = view();
    if (v.cell < 4) v.cell = Math.min(12, Math.max(4, v.cell * 4));
    clamp(v);
    v.y = (v.rows - r + 0.5) * v.cell - viewH() / 2;
    const cw = columnWidth(v);
    if (c >= 0 && ((c + 1) * cw - v.x > viewW() || c * cw < v.x)) v.x = (c + 0.5) * cw - viewW() / 2;
    clamp(v);
  }

  // ---- drawing ----------------------------------------------------------------------------

  function schedule() {
    if (!scheduled && canvas) {
      scheduled = true;
      requestAnimationFrame(frame);
    }
  }

  function frame(now) {
    scheduled = false;
    if (anim && !anim(now)) anim = null;
    draw();
    if (anim) schedule();
  }

  function resize() {
    const box = canvas.parentElement.getBoundingClientRect();
    dpr = window.devicePixelRatio || 1;
    cssW = Math.max(100, Math.floor(box.width));
    cssH = Math.max(100, Math.floor(box.height));
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    canvas.style.width = cssW + 'px';
    canvas.style.height = cssH + 'px';
    image = null;
    for (const v of views) if (v) clamp(v);
    renderSource();
    schedule();
  }

  function draw() {
    const t0 = performance.now();
    const v = view();
    const jacquard = current > 0;
    const n = head.needles;
    const W = canvas.width, H = canvas.height, HR = Math.min(H, Math.round(viewH() * dpr));
    if (!image || image.width !== W || image.height !== H) image = ctx.createImageData(W, H);
    const px32 = new Uint32Array(image.data.buffer);
    const gx = Math.round(GUTTER * dpr);
    const cw = columnWidth(v);
    const full = v.cell >= 10 && !jacquard;
    const grid = v.cell * dpr >= 4, columnGrid = cw * dpr >= 4;
    // Column of every device pixel: -1 grid line, -2 outside the needles.
    const columns = new Int32Array(W);
    for (let px = gx; px < W; px++) {
      const x = v.x + (px - gx) / dpr;
      const c = Math.floor(x / cw);
      columns[px] = c < 0 || c >= n ? -2 : columnGrid && Math.floor((x + 1 / dpr) / cw) !== c ? -1 : c;
    }
    let previous = null, counted = 0, drawn = 0, waiting = 0, firstRow = 0, lastRow = 0;
    const box0 = gx - Math.round(13 * dpr), box1 = gx - Math.round(4 * dpr);
    for (let py = 0; py < HR; py++) {
      const y = v.y + py / dpr;
      const fromTop = Math.floor(y / v.cell);
      const r = v.rows - fromTop;
      const line = grid && Math.floor((y + 1 / dpr) / v.cell) !== fromTop;
      const key = r * 2 + (line ? 1 : 0);
      const off = py * W;
      if (key === previous) {
        px32.copyWithin(off, off - W, off);
        continue;
      }
      previous = key;
      px32.fill(PAGE, off, off + W);
      if (r < 1 || r > v.rows) continue;
      const row = rowAt(v, r);
      if (!row) {
        px32.fill(PENDING, off + gx, off + W);
        waiting++;
        continue;
      }
      if (!firstRow || r < firstRow) firstRow = r;
      if (r > lastRow) lastRow = r;
      if (r !== counted) drawn++, counted = r;
      const box = ATTRIBUTE[row.attribute];
      if (box !== undefined && !line) px32.fill(rgba(box), off + box0, off + box1);
      const pixels = rowPixels(row, jacquard, full);
      for (let px = gx; px < W; px++) {
        const c = columns[px];
        px32[off + px] = c >= 0 ? (line ? GRID : pixels[c]) : c === -1 ? GRID : PAGE;
      }
    }
    for (let py = HR; py < H; py++) px32.fill(PAGE, py * W, (py + 1) * W);
    ctx.putImageData(image, 0, 0);
    ctx.save();
    ctx.scale(dpr, dpr);
    ctx.save();
    ctx.beginPath();
    ctx.rect(GUTTER, 0, viewW(), viewH());
    ctx.clip();
    if (v.cell >= 10) drawGlyphs(v, jacquard);
    drawMarks(v);
    ctx.restore();
    drawLabels(v);
    drawRuler(v);
    ctx.restore();

    S.frames++;
    S.view = current;
    S.cell = v.cell;
    S.rows = v.rows;
    S.rowsDrawn = drawn;
    S.firstRow = firstRow;
    S.lastRow = lastRow;
    S.viewX = v.x;
    S.viewY = v.y;
    S.columnWidth = cw;
    S.firstColumn = Math.max(0, Math.floor(v.x / cw));
    S.lastColumn = Math.min(n - 1, Math.floor((v.x + viewW() - 1) / cw));
    S.lastDrawMs = performance.now() - t0;
    if (waiting === 0 && drawn > 0) {
      S.maxDrawMs = Math.max(S.maxDrawMs, S.lastDrawMs);
      frameTimes.push(Math.round(S.lastDrawMs * 10) / 10);
      if (frameTimes.length > 512) frameTimes.shift();
    }
    if (S.firstDrawMs === null && waiting === 0 && (drawn > 0 || v.rows === 0)) S.firstDrawMs = performance.now();
    if (mouse) describe(mouse.x, mouse.y);
    publish();
  }

  // Strokes of one glyph in the square cell at (x, y) of size s, added to the current path.
  function glyphPath(ctx, g, x, y, s) {
    const m = s * 0.2, l = x + m, rr = x + s - m - 1, t = y + m, b = y + s - m - 1, mx = x + s / 2 - 0.5, my = y + s / 2 - 0.5;
    switch (g) {
      case G.KNIT: ctx.moveTo(l, t); ctx.lineTo(mx, b); ctx.lineTo(rr, t); break;
      case G.TUCK: ctx.moveTo(l, b); ctx.lineTo(l, my); ctx.lineTo(mx, t); ctx.lineTo(rr, my); ctx.lineTo(rr, b); break;
      case G.FLOAT: ctx.moveTo(l, b); ctx.lineTo(rr, b); break;
      case G.XOUT: ctx.moveTo(mx, b); ctx.lineTo(mx, t); ctx.moveTo(l, my); ctx.lineTo(mx, t); ctx.lineTo(rr, my); break;
      case G.XIN: ctx.moveTo(mx, t); ctx.lineTo(mx, b); ctx.moveTo(l, my); ctx.lineTo(mx, b); ctx.lineTo(rr, my); break;
      case G.SPLIT: ctx.moveTo(l, t); ctx.lineTo(mx, my); ctx.lineTo(rr, t); ctx.moveTo(mx, my); ctx.lineTo(mx, b); break;
      case G.PASS: ctx.moveTo(l, b); ctx.lineTo(rr, t); break;
      case G.RELEASE: ctx.moveTo(l, my); ctx.lineTo(rr, my); break;
      case G.SELECTED: ctx.rect(l, t, rr - l, b - t); break;
      case G.COMB: ctx.moveTo(l, t); ctx.lineTo(rr, t); for (let k = 0; k < 3; k++) { const cx = l + (rr - l) * k / 2; ctx.moveTo(cx, t); ctx.lineTo(cx, b); } break;
      case G.CLAMP: ctx.moveTo(rr, t); ctx.lineTo(l, t); ctx.lineTo(l, b); ctx.lineTo(rr, b); ctx.moveTo(mx, my); ctx.lineTo(rr, my); break;
      case G.CLAMP_OPEN: ctx.moveTo(mx, t); ctx.lineTo(l, t); ctx.lineTo(l, b); ctx.lineTo(mx, b); break;
      case G.CUTTER: ctx.moveTo(l, t); ctx.lineTo(rr, b); ctx.moveTo(rr, t); ctx.lineTo(l, b); break;
      case G.EDGE: ctx.moveTo(l, y); ctx.lineTo(l, y + s - 1); break;
      case G.UNKNOWN: ctx.rect(mx - s / 8, my - s / 8, s / 4, s / 4); break;
      default: break;
    }
  }
  function letterOf(g, row, c, firstShown) {
    if (g === G.PARKED) return true;
    return g === G.BAR_BODY && (c === 0 || c === firstShown || row.cells.symbols[c - 1] !== 56);  // '8'
  }

  // Glyph strokes over the cells in sight, once cells are large enough to read them.
  function drawGlyphs(v, jacquard) {
    if (jacquard) return;
    const s = v.cell, w = columnWidth(v);
    const top = cellAt(GUTTER, 0), bottom = cellAt(cssW - 1, viewH() - 1);
    const c0 = Math.max(0, top.c), c1 = Math.min(head.needles - 1, bottom.c);
    const light = new Path2D();  // glyphs on ink: drops
    ctx.beginPath();
    ctx.lineWidth = Math.max(1, s / 10);
    ctx.strokeStyle = '#282828';
    const letters = [];
    for (let r = Math.min(v.rows, top.r); r >= Math.max(1, bottom.r); r--) {
      const row = rowAt(v, r);
      if (!row) continue;
      const y = (v.rows - r) * s - v.y;
      for (let c = c0; c <= c1; c++) {
        const g = head.tables.glyphs[row.bar ? 1 : 0][row.cells.symbols[c]];
        const x = GUTTER + c * w - v.x + (w - s) / 2;  // square glyphs in the middle of wide columns
        const code = row.cells.colours[c];
        if (g === G.PARKED || g === G.BAR_BODY) {
          if (isYarn(code) && s >= 12 && letterOf(g, row, c, c0)) letters.push([cellName(code), x + s / 2, y + s / 2]);
        } else {
          glyphPath(!row.bar && DROPS.has(g) && !isYarn(code) ? light : ctx, g, x, y, s);
        }
      }
    }
    ctx.stroke();
    ctx.strokeStyle = '#fff';
    ctx.stroke(light);
    drawLetters(ctx, letters, s);
  }
  function drawLetters(ctx, letters, s) {
    ctx.font = 'bold ' + Math.round(s * 0.55) + 'px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (const [text, x, y] of letters) {
      const w = ctx.measureText(text).width + s * 0.15;
      ctx.fillStyle = '#fff';
      ctx.fillRect(x - w / 2, y - s * 0.32, w, s * 0.64);
      ctx.fillStyle = '#000';
      ctx.fillText(text, x, y + 0.5);
    }
  }

  // Row labels, F/B and finding marks in the gutter: every knitting row when there is room,
  // else round numbers.
  function drawLabels(v) {
    ctx.fillStyle = '#f4f4f4';
    ctx.fillRect(0, 0, GUTTER - 14, viewH());
    ctx.fillStyle = '#333';
    ctx.font = '11px sans-serif';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    const jacquard = current > 0;
    const rowsPerLabel = jacquard ? 1 : 2;  // a knitting row has a front and a back display row
    const pitch = v.cell * rowsPerLabel;
    let step = 1;
    for (let m = 1; pitch * step < 14; m *= 10) {
      step = [1, 2, 5].map((f) => f * m).find((s) => pitch * s >= 14) || 10 * m;
    }
    const top = cellAt(GUTTER, 0).r, bottom = cellAt(GUTTER, viewH() - 1).r;
    const simRows = v.rows - v.barRows;
    const labelX = GUTTER - 28;
    for (let r = Math.max(1, bottom); r <= Math.min(v.rows, top); r++) {
      let text = null;
      if (jacquard) {
        if (r % step !== 0 && step > 1) continue;
        const row = step === 1 ? rowAt(v, r) : null;
        text = row && row.label ? row.label : String(r);
      } else if (r > simRows) {
        if (r !== simRows + 1 || pitch < 7) continue;
        text = 'bar zone';
      } else {
        if (r % 2 === 0) continue;
        const k = (r + 1) / 2;
        if (k % step !== 0 && step > 1) continue;
        const row = step === 1 ? rowAt(v, r) : null;
        text = row && row.label ? row.label.slice(0, 7) : String(k);
      }
      const y = (v.rows - r + 0.5) * v.cell - v.y - (jacquard ? 0 : v.cell / 2);
      ctx.fillText(text, labelX, y);
    }
    // The bed of each display row, where rows are high enough for a letter.
    if (!jacquard && v.cell >= 9) {
      ctx.fillStyle = '#777';
      ctx.font = Math.min(12, Math.round(v.cell * 0.8)) + 'px sans-serif';
      ctx.textAlign = 'center';
      for (let r = Math.max(1, bottom); r <= Math.min(simRows, top); r++) {
        ctx.fillText(r % 2 ? 'F' : 'B', GUTTER - 20, (v.rows - r + 0.5) * v.cell - v.y);
      }
    }
    // A mark beside every row with a finding, whatever the zoom.
    if (!jacquard) {
      for (const [r, , severity] of findingRows) {
        if (r < bottom - 1 || r > top + 1) continue;
        const y = Math.max(4, Math.min(viewH() - 4, (v.rows - r + 0.5) * v.cell - v.y));
        ctx.fillStyle = MARK[severity] || MARK.warning;
        ctx.beginPath();
        ctx.moveTo(2, y - 4);
        ctx.lineTo(10, y);
        ctx.lineTo(2, y + 4);
        ctx.closePath();
        ctx.fill();
      }
    }
  }

  // Needle numbers below the cells, as knitout counts needles.
  function drawRuler(v) {
    const cw = columnWidth(v);
    const y0 = viewH();
    ctx.fillStyle = '#f4f4f4';
    ctx.fillRect(0, y0, cssW, RULER);
    ctx.fillStyle = '#333';
    ctx.strokeStyle = '#333';
    ctx.lineWidth = 1;
    ctx.font = '10px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    const widest = 7 * String(-(head.needles + Math.abs(head.needleOffset))).length + 8;
    let step = 1;
    for (const s of [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000]) {
      step = s;
      if (s * cw >= widest) break;
    }
    const c0 = Math.max(0, Math.floor(v.x / cw)), c1 = Math.min(head.needles - 1, Math.ceil((v.x + viewW()) / cw));
    ctx.beginPath();
    for (let c = c0; c <= c1; c++) {
      const n = needleNumber(c);
      if (n % step !== 0) continue;
      const x = GUTTER + (c + 0.5) * cw - v.x;
      if (x < GUTTER || x > cssW) continue;
      ctx.moveTo(Math.round(x) + 0.5, y0);
      ctx.lineTo(Math.round(x) + 0.5, y0 + 3);
      ctx.fillText(String(n), x, y0 + 4);
    }
    ctx.stroke();
    ctx.textAlign = 'left';
    ctx.fillText('needle', 4, y0 + 4);
  }

  // A frame around a cell (column -1: around the row), at least `least` css px across.
  function frameCell(v, r, c, colour, width, least) {
    const cw = columnWidth(v);
    const y = (v.rows - r) * v.cell - v.y;
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    if (c < 0) {
      const x0 = Math.max(GUTTER, GUTTER - v.x), x1 = Math.min(cssW, GUTTER + head.needles * cw - v.x);
      ctx.strokeRect(x0 + 1, y - 1, x1 - x0 - 2, Math.max(2, v.cell) + 2);
      return;
    }
    // Inside the cell, so that it covers no neighbour; a white line within keeps it apart
    // from the yarn's colour.
    const x = GUTTER + c * cw - v.x;
    const w = Math.max(least, cw), h = Math.max(least, v.cell);
    const x0 = x + (cw - w) / 2, y0 = y + (v.cell - h) / 2;
    ctx.strokeRect(x0 + width / 2, y0 + width / 2, w - width, h - width);
    if (w > 2 * width + 4) {
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = 1;
      ctx.strokeRect(x0 + width + 0.5, y0 + width + 0.5, w - 2 * width - 1, h - 2 * width - 1);
    }
  }

  function drawMarks(v) {
    if (current !== 0) return;
    const top = cellAt(GUTTER, 0).r, bottom = cellAt(GUTTER, viewH() - 1).r;
    const cw = columnWidth(v);
    // Findings on the fabric: a frame and a corner flag on the cell (or a frame of the row).
    let marks = 0;
    for (const [r, c, severity] of findingRows) {
      if (r < bottom - 1 || r > top + 1) continue;
      const colour = MARK[severity] || MARK.warning;
      frameCell(v, r, c, colour, Math.max(2, Math.min(4, v.cell / 8)), 7);
      if (c >= 0 && v.cell >= 6) {
        const x = GUTTER + c * cw - v.x, y = (v.rows - r) * v.cell - v.y, f = Math.max(4, Math.min(cw, v.cell) * 0.45);
        ctx.fillStyle = colour;
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(x + f, y);
        ctx.lineTo(x, y + f);
        ctx.closePath();
        ctx.fill();
      }
      marks++;
    }
    S.findingMarks = marks;
    // The cells of the line chosen, and the cell clicked.
    for (const {row, column} of S.lineCells) {
      if (row < bottom - 1 || row > top + 1) continue;
      frameCell(v, row, column, MARK.line, 2, 6);
    }
    const sel = S.selected;
    if (sel && sel.view === 0) {
      const pad = Math.max(3, v.cell);
      const y = (v.rows - sel.row) * v.cell - v.y;
      ctx.strokeStyle = '#d00';
      ctx.lineWidth = 2;
      if (sel.column >= 0) {
        const x = GUTTER + sel.column * cw - v.x;
        ctx.strokeRect(x - pad, y - pad, cw + 2 * pad, v.cell + 2 * pad);
      } else {
        ctx.strokeRect(GUTTER - 2, y - 1, Math.min(viewW(), head.needles * cw) + 4, Math.max(2, v.cell) + 2);
      }
    }
  }

  // ---- hover ------------------------------------------------------------------------------

  function describe(x, y) {
    const v = view();
    const {r, c} = cellAt(x, y);
    let text = '';
    if (r >= 1 && r <= v.rows && c >= 0 && c < head.needles && y < viewH()) {
      const row = rowAt(v, r);
      const back = r % 2 === 0;
      const needle = 'needle ' + needleName(c, back) + ' (column ' + c + ')';
      if (!row) {
        text = 'row ' + r + ': loading';
      } else if (current > 0) {
        const code = row.cells.colours[c];
        text = 'jacquard row ' + r + (row.label ? ' (knitting rows ' + row.label + ')' : '') + ' | needle ' +
            needleNumber(c) + ' (column ' + c + ') | ' + (code === 208 || code === 0 ? 'no coloured stitch' : carrierText(code));
      } else if (row.bar) {
        const g = head.tables.glyphs[1][row.cells.symbols[c]];
        text = 'carrier-bar zone, row ' + (r - (v.rows - v.barRows)) + ' | needle ' + needleNumber(c) + ' (column ' + c +
            ') | ' + head.tables.glyphNames[g] + ' | ' + carrierText(row.cells.colours[c]);
      } else {
        const k = (r + 1) >> 1;
        const g = head.tables.glyphs[0][row.cells.symbols[c]];
        const line = lineOfCell(row, c);
        let where = 'added by the library';
        if (line > 0) {
          const t = lineText(line, () => { if (mouse) describe(mouse.x, mouse.y); publish(); });
          where = 'line ' + line + (t ? ': ' + t.trim().slice(0, 80) : '');
        } else if (row.line > 0) {
          where = 'no operation (row at line ' + row.line + ')';
        }
        const parts = ['row ' + k + (row.label ? ' "' + row.label + '"' : '') + ' (display row ' + r + ')',
          where, needle, (back ? 'back' : 'front') + ' bed',
          'stitch ' + head.tables.glyphNames[g] + ' (symbol ' + row.cells.symbols[c] + ')',
          carrierText(row.cells.colours[c])];
        if (row.cells.densities) parts.push('density ' + row.cells.densities[c]);
        if (row.direction) parts.push('direction ' + String.fromCharCode(row.direction));
        if (row.frontRacking || row.backRacking) parts.push('racking ' + row.frontRacking + '/' + row.backRacking);
        for (const [fr, fc, severity, i] of findingRows) {
          if (fr === r && fc === c) parts.push(severity + ' ' + meta.findings[i].code);
        }
        text = parts.join(' | ');
      }
    }
    S.hover = text;
    hoverEl.textContent = text || '\u00a0';
  }

  // A click on a cell: its line in the text, and the other cells of that line.
  function clickCell(x, y) {
    if (current !== 0) return;
    const v = view();
    const {r, c} = cellAt(x, y);
    if (r < 1 || r > v.rows - v.barRows || c < 0 || c >= head.needles || y >= viewH()) return;
    const row = rowAt(v, r);
    const line = lineOfCell(row, c);
    if (line > 0) selectLine(line, {row: r, column: c});
  }

  function publish() { stateEl.textContent = JSON.stringify(S); }

  // ---- page -------------------------------------------------------------------------------

  function switchTo(k) {
    if (!views[k]) return;
    current = k;
    for (const b of document.querySelectorAll('#views button')) b.classList.toggle('on', +b.dataset.view === k);
    clamp(view());
    schedule();
  }

  function listFindings() {
    const list = document.getElementById('findings');
    document.getElementById('count').textContent = String(meta.findings.length);
    findingRows = [];
    findingLines = new Map();
    meta.findings.forEach((f, i) => {
      const severity = f.severity || 'warning';
      if (f.displayRow > 0) findingRows.push([f.displayRow, f.column, severity, i]);
      if (f.line > 0 && findingLines.get(f.line) !== 'error') findingLines.set(f.line, severity);
      const item = document.createElement('li');
      item.className = f.kind + ' ' + severity;
      item.dataset.index = i;
      const where = [f.line ? 'line ' + f.line : '', f.row ? 'row ' + f.row : '', f.needle && f.needle !== '-' ? f.needle : '',
        f.carrier && f.carrier !== '-' ? 'carrier ' + f.carrier : ''].filter((s) => s);
      const tag = document.createElement('b');
      tag.textContent = severity + (f.code ? ' ' + f.code : '');
      item.append(tag, ' ' + (where.length ? where.join(', ') + ': ' : '') + f.what);
      if (f.displayRow > 0 || f.line > 0) item.classList.add('jump');
      item.addEventListener('click', () => jump(i));
      list.appendChild(item);
    });
    S.findings = meta.findings.length;
  }

  function jump(i) {
    const f = meta.findings[i];
    if (!f) return;
    for (const item of document.querySelectorAll('#findings li')) item.classList.toggle('on', +item.dataset.index === i);
    if (f.line > 0) {
      S.line = f.line;
      S.lineCells = [];
      scrollToLine(f.line);
    }
    if (f.displayRow <= 0) return;
    switchTo(0);
    showRow(f.displayRow, f.column);
    S.selected = {view: 0, row: f.displayRow, column: f.column, finding: i};
    schedule();
  }

  // Every mark the page draws, each with a sample drawn as the fabric draws it.
  function buildLegend() {
    const el = document.getElementById('legend');
    const names = head.tables.glyphNames;
    const s = 18;
    const entries = [];
    const symbolOf = (bar, g) => head.tables.glyphs[bar ? 1 : 0].indexOf(g);
    // Only glyphs some symbol code is drawn as.
    const cellSample = (bar, g, colour, name) => symbolOf(bar, g) >= 0 && entries.push({name, bar, glyph: g, draw: (c) => {
      const symbol = symbolOf(bar, g);
      c.fillStyle = css(abgr(cellColour(symbol, colour, bar, false, true)));
      c.fillRect(0, 0, s, s);
      c.fillStyle = '#e1e1e1';  // the grid line right of and below a cell
      c.fillRect(s - 1, 0, 1, s);
      c.fillRect(0, s - 1, s, 1);
      c.beginPath();
      c.lineWidth = 1.8;
      c.strokeStyle = '#282828';
      if (g === G.PARKED || g === G.BAR_BODY) {
        drawLetters(c, [[cellName(colour), s / 2, s / 2]], s);
      } else {
        glyphPath(c, g, 0, 0, s);
        c.stroke();
      }
    }});
    for (const g of [G.KNIT, G.TUCK, G.SPLIT]) cellSample(false, g, 1, names[g]);
    for (const g of [G.XOUT, G.XIN, G.PASS]) cellSample(false, g, 0, names[g]);
    cellSample(false, G.FLOAT, 1, names[G.FLOAT]);
    cellSample(false, G.RELEASE, 0, names[G.RELEASE]);
    cellSample(false, G.SELECTED, 0, names[G.SELECTED]);
    entries.push({name: 'KNIT WITHOUT YARN: THE LOOPS DROPPED', draw: (c) => {
      c.fillStyle = '#282828';
      c.fillRect(0, 0, s, s);
      c.beginPath();
      c.lineWidth = 1.8;
      c.strokeStyle = '#fff';
      glyphPath(c, G.KNIT, 0, 0, s);
      c.stroke();
    }});
    cellSample(false, G.EMPTY, 1, 'FLOAT (FRONT)');
    cellSample(false, G.EMPTY, 0, 'EMPTY NEEDLE');
    cellSample(false, G.PARKED, 1, 'PARKED CARRIER (ITS NAME)');
    for (const g of [G.COLLISION, G.COMB, G.CLAMP, G.CLAMP_OPEN, G.CUTTER, G.EDGE, G.UNKNOWN]) cellSample(false, g, 0, names[g]);
    cellSample(true, G.BAR_TOP, 0, 'BAR TOP (CARRIER-BAR ZONE)');
    cellSample(true, G.BAR_RAIL, 0, 'RAIL');
    cellSample(true, G.BAR_EMPTY, 209, 'FREE RAIL');
    cellSample(true, G.BAR_BODY, 1, 'CARRIER BODY (ITS NAME)');
    cellSample(true, G.BAR_FEED, 1, 'FEED POINT');
    cellSample(true, G.BAR_FEED_LINE, 1, 'FEED LINE');
    const box = (colour, name) => entries.push({name, draw: (c) => {
      c.fillStyle = css(colour);
      c.fillRect(4, 4, 9, 9);
    }});
    box(ATTRIBUTE[210], 'REPEAT');
    box(ATTRIBUTE[211], 'RACKED');
    box(ATTRIBUTE[212], 'REPEAT+RACKED');
    box(ATTRIBUTE[213], 'MARKED');
    entries.push({name: 'FRONT, BACK ROW OF A KNITTING ROW', draw: (c) => {
      c.fillStyle = '#777';
      c.font = '11px sans-serif';
      c.fillText('F B', 0, 13);
    }});
    const mark = (colour, name, corner) => entries.push({name, draw: (c) => {
      c.strokeStyle = colour;
      c.lineWidth = 2;
      c.strokeRect(2, 2, s - 4, s - 4);
      if (corner) {
        c.fillStyle = colour;
        c.beginPath();
        c.moveTo(2, 2);
        c.lineTo(10, 2);
        c.lineTo(2, 10);
        c.fill();
      }
    }});
    mark(MARK.error, 'ERROR FOUND HERE', true);
    mark(MARK.warning, 'WARNING FOUND HERE', true);
    mark('#d00', 'THE FINDING CHOSEN', false);
    mark(MARK.line, 'CELLS OF THE LINE CHOSEN', false);
    for (const code of Object.keys(meta.carriers).map(Number).sort((a, b) => a - b)) {
      const c = meta.carriers[code];
      const named = head.carrierNames[code - 1] !== undefined;
      entries.push({name: (named ? 'CARRIER ' + carrierName(code).toUpperCase() + ': SLOT ' + code + ', '
        : 'CARRIER IN SLOT ' + code + ': ') + 'RAIL ' + c[0] + ', LETTER ' + c[1] + ' ON THE MACHINE', draw: (x) => {
        x.fillStyle = css(head.tables.palette[code]);
        x.fillRect(0, 0, s, s);
        drawLetters(x, [[cellName(code), s / 2, s / 2]], s);
      }});
    }
    for (const e of entries) {
      const span = document.createElement('span');
      span.className = 'entry';
      const c = document.createElement('canvas');
      c.width = s;
      c.height = s;
      e.draw(c.getContext('2d'));
      span.append(c, e.name);
      el.appendChild(span);
      S.legend.push(e.name);
      if (e.glyph !== undefined) S.legendGlyphs.push([e.bar ? 1 : 0, e.glyph]);
      if (e.glyph === G.UNKNOWN) S.legendGlyphs.push([1, G.UNKNOWN]);  // a code of neither kind, in any row
    }
    const note = document.createElement('span');
    note.className = 'note';
    note.textContent = 'Cells under 10 px: one colour each (the yarn of a stitch, its tint for a float, ink for' +
      ' transfers, drops and the tools).';
    el.appendChild(note);
  }
  function abgr(word) {  // the ImageData word back to 0xRRGGBB
    return (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16 & 0xFF);
  }

  function wireSource() {
    sourceEl = document.getElementById('source');
    spacerEl = document.getElementById('source-spacer');
    linesEl = document.getElementById('source-lines');
    const note = document.getElementById('source-note');
    if (!sourceInfo.read) {
      note.textContent = '(the program could not be read again)';
      return;
    }
    S.sourceLines = sourceInfo.lines;
    S.sourceHeld = sourceInfo.held;
    S.sourceHeldTo = sourceInfo.heldTo;
    note.textContent = sourceInfo.held === sourceInfo.lines ? sourceInfo.lines + ' lines'
      : 'lines 1 to ' + sourceInfo.heldTo + ' of ' + sourceInfo.lines + ' and those around the findings: the page holds' +
        ' a program\'s text whole up to ' + Math.round(sourceInfo.maxText / 1048576) + ' MiB (' +
        Math.round(sourceInfo.maxPacked / 1048576) + ' MiB packed)';
    spacerEl.style.height = sourceGeometry().spacer + 'px';
    sourceEl.addEventListener('scroll', renderSource);
    linesEl.addEventListener('click', (e) => {
      const ln = e.target.closest('.ln');
      if (ln) selectLine(+ln.dataset.line, null);
    });
    renderSource();
  }

  function wire() {
    canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      const v = view();
      const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? cssH : 1;
      if (e.ctrlKey || e.metaKey) {
        zoomAt(e.offsetX, e.offsetY, Math.exp(-e.deltaY * unit * 0.002));
      } else {
        v.x += (e.shiftKey ? e.deltaY : e.deltaX) * unit;
        if (!e.shiftKey) v.y += e.deltaY * unit;
        clamp(v);
        schedule();
      }
    }, {passive: false});
    canvas.addEventListener('mousemove', (e) => {
      mouse = {x: e.offsetX, y: e.offsetY};
      if (drag && (drag.moved || Math.abs(e.clientX - drag.cx) + Math.abs(e.clientY - drag.cy) > 3)) {
        drag.moved = true;
        const v = view();
        v.x = drag.x - (e.clientX - drag.cx);
        v.y = drag.y - (e.clientY - drag.cy);
        clamp(v);
        schedule();
      }
      describe(mouse.x, mouse.y);
      publish();
    });
    canvas.addEventListener('mouseleave', () => { mouse = null; drag = null; });
    canvas.addEventListener('mousedown', (e) => {
      drag = {x: view().x, y: view().y, cx: e.clientX, cy: e.clientY, moved: false};
    });
    window.addEventListener('mouseup', (e) => {
      if (drag && !drag.moved && e.target === canvas) clickCell(e.offsetX, e.offsetY);
      drag = null;
    });
    const centre = () => [GUTTER + viewW() / 2, viewH() / 2];
    document.getElementById('zoom-in').onclick = () => animateZoom(...centre(), view().cell * 2);
    document.getElementById('zoom-out').onclick = () => animateZoom(...centre(), view().cell / 2);
    document.getElementById('fit').onclick = () => { fitColumns(view(), head.fit[0], head.fit[1]); schedule(); };
    document.getElementById('all').onclick = () => { fitColumns(view(), 0, head.needles - 1); schedule(); };
    window.addEventListener('keydown', (e) => {
      if (e.target && e.target.closest && e.target.closest('#side')) return;
      const v = view();
      const page = viewH() * 0.9;
      const keys = {
        '+': () => animateZoom(...centre(), v.cell * 2), '=': () => animateZoom(...centre(), v.cell * 2),
        '-': () => animateZoom(...centre(), v.cell / 2),
        ArrowUp: () => { v.y -= 40; }, ArrowDown: () => { v.y += 40; },
        ArrowLeft: () => { v.x -= 40; }, ArrowRight: () => { v.x += 40; },
        PageUp: () => { v.y -= page; }, PageDown: () => { v.y += page; },
        Home: () => { v.y = -Infinity; }, End: () => { v.y = Infinity; },  // the top; row 1
        j: () => switchTo(current === 0 ? (views[1] ? 1 : views[2] ? 2 : 0) : 0),
      };
      if (!keys[e.key]) return;
      e.preventDefault();
      keys[e.key]();
      clamp(v);
      schedule();
    });
    window.addEventListener('resize', resize);
  }

  return {
    head(h) {
      head = h;
      if (!head.carrierNames) head.carrierNames = [];
      if (!head.fit) head.fit = [0, h.needles - 1];
      S.needles = h.needles;
      S.fit = head.fit;
      S.knitout = !!head.knitout;
    },
    table(name, count, text) { tables[name] = {count, text, value: null}; },
    view(id, rows, barRows) {
      views[id] = {id, rows, barRows, bands: [], cache: new Map(), cacheBytes: 0, loading: new Map(), cell: 1, x: 0, y: 0};
    },
    band(id, k, text) { views[id].bands[k] = text; },
    src(first, count, text) { runs.push({first, count, text, lines: null, loading: null}); },
    source(info) { sourceInfo = info; },
    ready(m) {
      meta = m;
      S.readyMs = performance.now();
      canvas = document.getElementById('canvas');
      ctx = canvas.getContext('2d');
      stateEl = document.getElementById('viewer-state');
      hoverEl = document.getElementById('hover');
      document.getElementById('title').textContent = head.title;
      if (!views[0]) this.view(0, 0, 0);
      const buttons = document.getElementById('views');
      views.forEach((v, k) => {
        if (!v) return;
        S.views.push(k);
        const b = document.createElement('button');
        b.textContent = VIEW_NAMES[k];
        b.dataset.view = k;
        b.onclick = () => switchTo(k);
        buttons.appendChild(b);
      });
      listFindings();
      buildLegend();
      wire();
      wireSource();
      resize();
      for (const v of views) if (v) fitColumns(v, head.fit[0], head.fit[1]), v.y = Infinity, clamp(v);
      switchTo(0);
      S.ready = true;
      // The first frame at once, not at the next animation frame: its bands start unpacking
      // while the browser still finishes the page.
      draw();
    },
    jump,
    switchTo,
    selectLine,
    showLine: scrollToLine,
    frameTimes: () => frameTimes.slice(),
    // For tests: the findings as listed, the glyph of a symbol code, the geometry of a cell.
    findings: () => meta.findings,
    carriers: () => meta.carriers,
    glyph: (symbol, bar) => head.tables.glyphs[bar ? 1 : 0][symbol],
    cellBox: (r, c) => {
      const v = view(), cw = columnWidth(v);
      return {x: GUTTER + c * cw - v.x, y: (v.rows - r) * v.cell - v.y, w: cw, h: v.cell};
    },
  };
})();
