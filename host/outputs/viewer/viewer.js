'use strict';
// The simulation viewer. The host's script elements call CV.head, then per view CV.view and
// CV.band for each band of rows, then CV.ready. Bands stay packed until a row of theirs comes
// into sight; each frame draws only the device pixels of the canvas, so the cost of a frame
// does not grow with the program.
window.CV = (function () {
  const BAND = 256;                  // display rows per band, as the host writes them
  const GUTTER = 72;                 // css px left of the cells: labels and attribute boxes
  const CACHE_BYTES = 192 << 20;     // unpacked bands kept, per view
  const VIEW_NAMES = ['Simulation', 'Jacquard front', 'Jacquard back'];
  // Glyph numbers of the host's picture.
  const G = {EMPTY: 0, KNIT: 1, TUCK: 2, FLOAT: 3, XOUT: 4, XIN: 5, PASS: 6, SPLIT: 7, SELECTED: 8,
    RELEASE: 9, PARKED: 10, COLLISION: 11, COMB: 12, CLAMP: 13, CLAMP_OPEN: 14, CUTTER: 15, EDGE: 16,
    BAR_TOP: 17, BAR_EMPTY: 18, BAR_RAIL: 19, BAR_BODY: 20, BAR_FEED: 21, BAR_FEED_LINE: 22};
  const SPECIAL_COLOURS = {207: 'no yarn', 208: 'nothing', 209: 'empty rail', 217: 'collision mark'};

  // What the page shows, for people and for tests (also written into #viewer-state).
  const S = window.viewerState = {
    ready: false, error: null, view: 0, views: [], rows: 0, needles: 0, cell: 0,
    firstRow: 0, lastRow: 0, rowsDrawn: 0, pendingBands: 0, bandsDecoded: 0,
    frames: 0, readyMs: null, firstDrawMs: null, lastDrawMs: 0, maxDrawMs: 0, hover: '', findings: 0, selected: null,
  };

  const frameTimes = [];              // of the last whole frames, in ms
  let head = null;
  let meta = {findings: [], carriers: {}};
  const views = [];
  let canvas = null, ctx = null, image = null, stateEl = null, hoverEl = null;
  let dpr = 1, cssW = 0, cssH = 0;
  let current = 0;
  let mouse = null;                  // pointer in css px of the canvas
  let drag = null;
  let scheduled = false;
  let anim = null;
  const colours = [];                // per [jacquard][bar] a cache of cell colours
  const labelDecoder = new TextDecoder('windows-1252');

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

  // The one colour of a cell, as the host's compact picture has it.
  function cellColour(symbol, colour, bar, jacquard) {
    const pal = head.tables.palette;
    if (jacquard) return colour === 208 || colour === 0 ? WHITE : rgba(pal[colour]);
    const yarn = isYarn(colour);
    switch (head.tables.glyphs[bar ? 1 : 0][symbol]) {
      case G.EMPTY:
      case G.BAR_EMPTY:
        if (bar && colour === 209) return rgba(pal[209]);
        return !bar && yarn ? rgba(tint(pal[colour])) : WHITE;
      case G.BAR_RAIL: return rgba(0x969696);
      case G.BAR_TOP: return rgba(0x5A5A5A);
      case G.COLLISION: return RED;
      default: return yarn ? rgba(pal[colour]) : (colour === 217 ? RED : INK);
    }
  }
  function colourTable(jacquard, bar) {
    const k = (jacquard ? 2 : 0) + (bar ? 1 : 0);
    if (!colours[k]) colours[k] = new Uint32Array(65536);  // 0: not yet known
    return colours[k];
  }

  // ---- data -------------------------------------------------------------------------------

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
        cells = {symbols, colours: colourCodes, densities, pixels: [null, null]};
      }
      rows.push({line, attribute, flag, frontRacking, backRacking, direction, label, bar: !!(tag & 2), cells});
    }
    return {rows, bytes: b.length + rows.length * 64};
  }

  function unpack(text) {
    const bin = atob(text);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer();
  }

  // The band, or null while it is being unpacked (the frame is drawn again when it is).
  function band(v, k) {
    const hit = v.cache.get(k);
    if (hit) {
      v.cache.delete(k);  // most recently used last
      v.cache.set(k, hit);
      return hit;
    }
    if (v.loading.has(k) || v.bands[k] === undefined) return null;
    S.pendingBands++;
    v.loading.add(k);
    unpack(v.bands[k]).then((buffer) => {
      const b = parseBand(new Uint8Array(buffer));
      v.cache.set(k, b);
      v.cacheBytes += b.bytes;
      S.bandsDecoded++;
      for (const [key, old] of v.cache) {
        if (v.cacheBytes <= CACHE_BYTES || v.cache.size <= 4) break;
        v.cache.delete(key);
        v.cacheBytes -= old.bytes;
      }
    }).catch((e) => { S.error = 'band ' + k + ': ' + e; }).finally(() => {
      v.loading.delete(k);
      S.pendingBands--;
      schedule();
    });
    return null;
  }

  function rowAt(v, r) {
    if (r < 1 || r > v.rows) return null;
    const b = band(v, Math.floor((r - 1) / BAND));
    return b ? b.rows[(r - 1) % BAND] : null;
  }

  function rowPixels(row, jacquard) {
    const cells = row.cells;
    const k = row.bar ? 1 : 0;
    if (cells.pixels[k]) return cells.pixels[k];
    const table = colourTable(jacquard, row.bar);
    const n = head.needles;
    const out = new Uint32Array(n);
    for (let c = 0; c < n; c++) {
      const key = cells.symbols[c] << 8 | cells.colours[c];
      let colour = table[key];
      if (colour === 0) colour = table[key] = cellColour(cells.symbols[c], cells.colours[c], row.bar, jacquard);
      out[c] = colour;
    }
    cells.pixels[k] = out;
    return out;
  }

  // ---- geometry ---------------------------------------------------------------------------

  function view() { return views[current]; }
  function viewW() { return Math.max(1, cssW - GUTTER); }
  function minCell(v) { return Math.min(1, cssH / Math.max(1, v.rows)); }
  // Columns never get narrower than the width that shows every needle: zoomed out further,
  // only the rows shrink, so the whole program stays as wide as the window.
  function columnWidth(v) { return Math.max(v.cell, Math.min(viewW() / head.needles, 64)); }
  function clamp(v) {
    v.cell = Math.max(minCell(v), Math.min(64, v.cell));
    const w = head.needles * columnWidth(v), h = v.rows * v.cell;
    v.x = w <= viewW() ? 0 : Math.max(0, Math.min(w - viewW(), v.x));
    // A short view sits at the bottom: display row 1 is the lowest.
    v.y = h <= cssH ? h - cssH : Math.max(0, Math.min(h - cssH, v.y));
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
  function fitWidth(v) {
    v.cell = viewW() / head.needles;
    clamp(v);
  }
  function showRow(r, c) {
    const v = view();
    if (v.cell < 4) v.cell = Math.min(12, Math.max(4, v.cell * 4));
    clamp(v);
    v.y = (v.rows - r + 0.5) * v.cell - cssH / 2;
    if (c >= 0) v.x = (c + 0.5) * columnWidth(v) - viewW() / 2;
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
    schedule();
  }

  function draw() {
    const t0 = performance.now();
    const v = view();
    const jacquard = current > 0;
    const n = head.needles;
    const W = canvas.width, H = canvas.height;
    if (!image || image.width !== W || image.height !== H) image = ctx.createImageData(W, H);
    const px32 = new Uint32Array(image.data.buffer);
    const gx = Math.round(GUTTER * dpr);
    const cw = columnWidth(v);
    const grid = v.cell * dpr >= 4, columnGrid = cw * dpr >= 4;
    // Column of every device pixel: -1 grid line, -2 outside the needles.
    const columns = new Int32Array(W);
    for (let px = gx; px < W; px++) {
      const x = v.x + (px - gx) / dpr;
      const c = Math.floor(x / cw);
      columns[px] = c < 0 || c >= n ? -2 : columnGrid && Math.floor((x + 1 / dpr) / cw) !== c ? -1 : c;
    }
    let previous = null, counted = 0, drawn = 0, waiting = 0, firstRow = 0, lastRow = 0;
    for (let py = 0; py < H; py++) {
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
      if (box !== undefined && !line) px32.fill(rgba(box), off + gx - Math.round(12 * dpr), off + gx - Math.round(3 * dpr));
      const pixels = rowPixels(row, jacquard);
      for (let px = gx; px < W; px++) {
        const c = columns[px];
        px32[off + px] = c >= 0 ? (line ? GRID : pixels[c]) : c === -1 ? GRID : PAGE;
      }
    }
    ctx.putImageData(image, 0, 0);
    ctx.save();
    ctx.scale(dpr, dpr);
    if (v.cell >= 10) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(GUTTER, 0, viewW(), cssH);
      ctx.clip();
      drawGlyphs(v, jacquard);
      ctx.restore();
    }
    drawLabels(v);
    drawMarks(v);
    ctx.restore();

    S.frames++;
    S.view = current;
    S.cell = v.cell;
    S.rows = v.rows;
    S.rowsDrawn = drawn;
    S.firstRow = firstRow;
    S.lastRow = lastRow;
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

  // Glyph strokes over the cells in sight, once cells are large enough to read them.
  function drawGlyphs(v, jacquard) {
    if (jacquard) return;
    const s = v.cell, w = columnWidth(v);
    const top = cellAt(GUTTER, 0), bottom = cellAt(cssW - 1, cssH - 1);
    const c0 = Math.max(0, top.c), c1 = Math.min(head.needles - 1, bottom.c);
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
        const m = s * 0.2, l = x + m, rr = x + s - m - 1, t = y + m, b = y + s - m - 1, mx = x + s / 2 - 0.5, my = y + s / 2 - 0.5;
        switch (g) {
          case G.KNIT: ctx.moveTo(l, t); ctx.lineTo(mx, b); ctx.lineTo(rr, t); break;
          case G.TUCK: ctx.moveTo(l, b); ctx.lineTo(mx, t); ctx.lineTo(rr, b); break;
          case G.FLOAT: ctx.moveTo(l, my); ctx.lineTo(rr, my); break;
          case G.XOUT: ctx.moveTo(mx, b); ctx.lineTo(mx, t); ctx.moveTo(l, my); ctx.lineTo(mx, t); ctx.lineTo(rr, my); break;
          case G.XIN: ctx.moveTo(mx, t); ctx.lineTo(mx, b); ctx.moveTo(l, my); ctx.lineTo(mx, b); ctx.lineTo(rr, my); break;
          case G.SPLIT: ctx.moveTo(l, t); ctx.lineTo(rr, b); ctx.moveTo(rr, t); ctx.lineTo(l, b); break;
          case G.PASS: ctx.moveTo(l, my); ctx.lineTo(rr, my); ctx.moveTo(mx, t); ctx.lineTo(mx, b); break;
          case G.RELEASE: ctx.moveTo(l, t); ctx.lineTo(rr, t); ctx.lineTo(rr, b); ctx.lineTo(l, b); ctx.closePath(); break;
          case G.PARKED: case G.BAR_BODY: {
            const code = row.cells.colours[c];
            const carrier = meta.carriers[code];
            if (carrier && s >= 12) letters.push([carrier[1], x + s / 2, y + s / 2]);
            break;
          }
          default: break;
        }
      }
    }
    ctx.stroke();
    ctx.fillStyle = '#000';
    ctx.font = Math.round(s * 0.7) + 'px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (const [text, x, y] of letters) ctx.fillText(text, x, y);
  }

  // Row labels in the gutter: every knitting row when there is room, else round numbers.
  function drawLabels(v) {
    ctx.fillStyle = '#f4f4f4';
    ctx.fillRect(0, 0, GUTTER - 14, cssH);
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
    const top = cellAt(GUTTER, 0).r, bottom = cellAt(GUTTER, cssH - 1).r;
    const simRows = v.rows - v.barRows;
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
        text = row && row.label ? row.label.slice(0, 9) : String(k);
      }
      const y = (v.rows - r + 0.5) * v.cell - v.y - (jacquard ? 0 : v.cell / 2);
      ctx.fillText(text, GUTTER - 16, y);
    }
  }

  function drawMarks(v) {
    const sel = S.selected;
    if (sel && sel.view === current) {
      const y = (v.rows - sel.row) * v.cell - v.y;
      ctx.strokeStyle = '#d00';
      ctx.lineWidth = 2;
      if (sel.column >= 0) {
        const cw = columnWidth(v);
        const x = GUTTER + sel.column * cw - v.x;
        const pad = Math.max(3, v.cell);
        ctx.strokeRect(x - pad, y - pad, cw + 2 * pad, v.cell + 2 * pad);
      } else {
        ctx.strokeRect(GUTTER - 2, y - 1, Math.min(viewW(), head.needles * columnWidth(v)) + 4, Math.max(2, v.cell) + 2);
      }
    }
  }

  // ---- hover ------------------------------------------------------------------------------

  function carrierText(code) {
    if (code in SPECIAL_COLOURS) return SPECIAL_COLOURS[code];
    if (code === 0) return 'none';
    const c = meta.carriers[code];
    return c ? 'carrier ' + c[1] + ' on rail ' + c[0] + ' (slot ' + code + ')' : 'slot ' + code;
  }

  function describe(x, y) {
    const v = view();
    const {r, c} = cellAt(x, y);
    let text = '';
    if (r >= 1 && r <= v.rows && c >= 0 && c < head.needles) {
      const row = rowAt(v, r);
      const needle = 'needle ' + (c - head.leftMargin) + ' (column ' + c + ')';
      if (!row) {
        text = 'row ' + r + ': loading';
      } else if (current > 0) {
        const code = row.cells.colours[c];
        text = 'jacquard row ' + r + (row.label ? ' (knitting rows ' + row.label + ')' : '') + ' | ' + needle +
            ' | ' + (code === 208 || code === 0 ? 'no coloured stitch' : carrierText(code));
      } else if (row.bar) {
        const g = head.tables.glyphs[1][row.cells.symbols[c]];
        text = 'carrier-bar zone, row ' + (r - (v.rows - v.barRows)) + ' | ' + needle + ' | ' +
            head.tables.glyphNames[g] + ' | ' + carrierText(row.cells.colours[c]);
      } else {
        const k = (r + 1) >> 1;
        const g = head.tables.glyphs[0][row.cells.symbols[c]];
        const parts = ['row ' + k + (row.label ? ' "' + row.label + '"' : '') + ' (display row ' + r + ')',
          row.line > 0 ? 'line ' + row.line : 'added by the library',
          needle, (r % 2 ? 'front' : 'back') + ' bed',
          'stitch ' + head.tables.glyphNames[g] + ' (symbol ' + row.cells.symbols[c] + ')',
          carrierText(row.cells.colours[c])];
        if (row.cells.densities) parts.push('density ' + row.cells.densities[c]);
        if (row.direction) parts.push('direction ' + String.fromCharCode(row.direction));
        if (row.frontRacking || row.backRacking) parts.push('racking ' + row.frontRacking + '/' + row.backRacking);
        text = parts.join(' | ');
      }
    }
    S.hover = text;
    hoverEl.textContent = text || '\u00a0';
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
    meta.findings.forEach((f, i) => {
      const item = document.createElement('li');
      item.className = f.kind;
      item.dataset.index = i;
      const where = [f.line ? 'line ' + f.line : '', f.row ? 'row ' + f.row : '', f.needle && f.needle !== '-' ? 'needle ' + f.needle : '',
        f.bed && f.bed !== '-' ? f.bed : '', f.carrier && f.carrier !== '-' ? 'carrier ' + f.carrier : ''].filter((s) => s);
      item.textContent = (where.length ? where.join(', ') + ': ' : '') + f.what;
      if (f.displayRow > 0) item.classList.add('jump');
      item.addEventListener('click', () => jump(i));
      list.appendChild(item);
    });
    S.findings = meta.findings.length;
  }

  function jump(i) {
    const f = meta.findings[i];
    if (!f || f.displayRow <= 0) return;
    switchTo(0);
    showRow(f.displayRow, f.column);
    S.selected = {view: 0, row: f.displayRow, column: f.column, finding: i};
    for (const item of document.querySelectorAll('#findings li')) item.classList.toggle('on', +item.dataset.index === i);
    schedule();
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
      if (drag) {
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
    canvas.addEventListener('mousedown', (e) => { drag = {x: view().x, y: view().y, cx: e.clientX, cy: e.clientY}; });
    window.addEventListener('mouseup', () => { drag = null; });
    const centre = () => [GUTTER + viewW() / 2, cssH / 2];
    document.getElementById('zoom-in').onclick = () => animateZoom(...centre(), view().cell * 2);
    document.getElementById('zoom-out').onclick = () => animateZoom(...centre(), view().cell / 2);
    document.getElementById('fit').onclick = () => { fitWidth(view()); schedule(); };
    window.addEventListener('keydown', (e) => {
      const v = view();
      const page = cssH * 0.9;
      const keys = {
        '+': () => animateZoom(...centre(), v.cell * 2), '=': () => animateZoom(...centre(), v.cell * 2),
        '-': () => animateZoom(...centre(), v.cell / 2),
        ArrowUp: () => { v.y -= 40; }, ArrowDown: () => { v.y += 40; },
        ArrowLeft: () => { v.x -= 40; }, ArrowRight: () => { v.x += 40; },
        PageUp: () => { v.y -= page; }, PageDown: () => { v.y += page; },
        Home: () => { v.y = Infinity; }, End: () => { v.y = -Infinity; },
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
      S.needles = h.needles;
    },
    view(id, rows, barRows) {
      views[id] = {id, rows, barRows, bands: [], cache: new Map(), cacheBytes: 0, loading: new Set(), cell: 1, x: 0, y: 0};
    },
    band(id, k, text) { views[id].bands[k] = text; },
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
      wire();
      resize();
      for (const v of views) if (v) fitWidth(v), v.y = Infinity, clamp(v);
      switchTo(0);
      S.ready = true;
      // The first frame at once, not at the next animation frame: its bands start unpacking
      // while the browser still finishes the page.
      draw();
    },
    jump,
    switchTo,
    frameTimes: () => frameTimes.slice(),
  };
})();
