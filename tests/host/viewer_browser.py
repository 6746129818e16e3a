#!/usr/bin/env python3
"""Opens a viewer page of the stand-in host in headless Chromium and checks it from outside.

Usage: viewer_browser.py PAGE OUTDIR [--rows-file ROWS.txt] [--display-rows N] [--check-list FINDINGS.tsv]
                         [--scroll N]

Drives the browser over the DevTools protocol on a pipe (no port, no network): waits for the
first whole draw, checks that it opens fitted to the needles in use, moves the pointer over
cells and compares the hover text with the host's own row listing (--rows-file, written by
`run --rows`) and, for knitout, with the program's own line (needle and carrier as knitout names
them), clicks a cell and expects its line highlighted in the program's text, clicks a line and
expects its cells framed (each naming that line when hovered), checks the legend and the
findings (those of `check --list` in --check-list, each drawn on the fabric), switches to the
jacquard view, zooms, and with --scroll N scrolls N screens through the program timing every
frame. Screenshots go to OUTDIR. Prints the figures; exit 0 pass, 1 fail, 77 when Chromium
cannot run here (the test is skipped).
"""
import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
WIDTH, HEIGHT = 1280, 800


class Browser:
    def __init__(self):
        exe = shutil.which("chromium") or shutil.which("chromium-browser")
        if exe is None:
            raise RuntimeError("no chromium")
        self.profile = tempfile.mkdtemp(prefix="corvalin_viewer_")
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()

        def fds():  # the protocol pipe is fd 3 (commands in) and fd 4 (answers out)
            # Copies first: a pipe end may itself be fd 3 or 4, and dup2 onto itself would
            # keep its close-on-exec flag.
            commands, answers = os.dup(to_chrome_r), os.dup(from_chrome_w)
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        # Nothing leaves the machine; the sandbox needs a user other than root.
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-default-browser-check", "--disable-extensions",
                 "--remote-debugging-pipe", "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (WIDTH, HEIGHT)]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.proc = subprocess.Popen(
            [exe] + flags + ["about:blank"],
            preexec_fn=fds, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            while b"\0" not in self.buffer:
                if time.time() > deadline:
                    raise TimeoutError(method)
                chunk = os.read(self.from_chrome, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium closed the pipe: " + self.proc.stderr.read().decode(errors="replace")[-2000:])
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def open(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True}, session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        self.send("Page.navigate", {"url": url})

    def js(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def state(self):
        # The state as the page wrote it into its DOM.
        text = self.js("document.getElementById('viewer-state') && document.getElementById('viewer-state').textContent")
        return json.loads(text) if text else {}

    def settle(self, timeout=60):
        """Waits until the page has drawn every row in sight; returns the state."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            # Two animation frames: any frame the last event asked for has been drawn.
            self.js("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            s = self.state()
            if (s.get("ready") and s.get("pendingBands") == 0 and s.get("pending", 0) == 0
                    and s.get("firstDrawMs") is not None and not s.get("sourceWaiting")):
                return s
            time.sleep(0.02)
        raise TimeoutError("the page did not finish drawing: %s" % self.state())

    def mouse(self, kind, x, y, **extra):
        params = {"type": kind, "x": x, "y": y}
        params.update(extra)
        self.send("Input.dispatchMouseEvent", params)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


def read_listing(path):
    """The host's row listing: display row -> (symbols, colours)."""
    rows = {}
    pattern = re.compile(r"^row (\d+) (symbols|colours)((?: \d+)*)$")
    kind = re.compile(r"^row (\d+): (front|back|bar) ")
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if m:
                rows.setdefault(int(m.group(1)), {})[m.group(2)] = [int(v) for v in m.group(3).split()]
            k = kind.match(line)
            if k:
                rows.setdefault(int(k.group(1)), {})["bar"] = k.group(2) == "bar"
    return rows


def read_check_list(path):
    """`check --list`: line, severity, code, needle, carrier, finding per line."""
    found = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 6:
                found.append({"line": int(parts[0]), "severity": parts[1], "code": parts[2], "needle": parts[3],
                              "carrier": parts[4], "what": parts[5]})
    return found


failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("page")
    ap.add_argument("outdir")
    ap.add_argument("--rows-file")
    ap.add_argument("--display-rows", type=int)
    ap.add_argument("--check-list")
    ap.add_argument("--scroll", type=int, default=0)
    ap.add_argument("--max-first-draw-ms", type=float, default=10000)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    try:
        browser = Browser()
        browser.send("Browser.getVersion", session=False, timeout=30)
    except Exception as e:  # no binary, or a binary that cannot start here
        print("skipped: chromium cannot run here: %s" % e)
        return SKIP
    try:
        return run(browser, args)
    finally:
        browser.close()


# Glyph numbers of the host's picture (docs/viewer.md, viewer.js).
STITCHES = {1, 2, 4, 5, 7}  # knit, tuck, transfer out and in, split
HOVER = re.compile(r"\(display row (\d+)\) \| (?:line (\d+)(?:: (.*?))?|added by the library|no operation \(row at line (\d+)\))"
                   r" \| needle ([fb])(-?\d+) \(column (\d+)\) \| (front|back) bed \| stitch (.*?) \(symbol (\d+)\)"
                   r" \| (.*?)( \| density (-?\d+))?( \||$)")
KNITOUT_OP = re.compile(r"^(knit|tuck|split|xfer|drop|amiss|miss)\s+(?:[+-]\s+)?([fb]s?-?\d+)(?:\s+([fb]s?-?\d+))?\s*(.*)$")


def click(browser, x, y):
    browser.mouse("mouseMoved", x, y)
    browser.mouse("mousePressed", x, y, button="left", clickCount=1)
    browser.mouse("mouseReleased", x, y, button="left", clickCount=1)


def cell_centre(browser, left, top, row, column):
    box = browser.js("CV.cellBox(%d, %d)" % (row, column))
    return left + box["x"] + box["w"] / 2, top + box["y"] + box["h"] / 2


def hover_at(browser, x, y):
    browser.mouse("mouseMoved", x, y)
    return browser.settle()["hover"]


def run(browser, args):
    started = time.time()
    browser.open("file://" + os.path.abspath(args.page))
    s = browser.settle()
    wall = (time.time() - started) * 1000
    print("first draw: %.0f ms after navigation start, the page parsed at %.0f ms (page %d bytes, %.0f ms until"
          " the test saw it)" % (s["firstDrawMs"], s["readyMs"], os.path.getsize(args.page), wall))
    browser.screenshot(os.path.join(args.outdir, "initial.png"))
    check(s.get("error") is None, "no page error (%s)" % s.get("error"))
    if args.display_rows is not None:
        check(s["rows"] == args.display_rows, "display rows %d, expected %d" % (s["rows"], args.display_rows))
    check(s["rowsDrawn"] > 0 and s["firstRow"] == 1, "rows drawn from row 1 at the bottom (%d rows, %d to %d)"
          % (s["rowsDrawn"], s["firstRow"], s["lastRow"]))
    check(s["firstDrawMs"] <= args.max_first_draw_ms, "first draw within %.0f ms" % args.max_first_draw_ms)
    geometry = browser.js("(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
                          " return [r.left, r.top, r.width, r.height]; })()")
    left, top, width, height = geometry
    knitout = s.get("knitout") is True
    listing = read_listing(args.rows_file) if args.rows_file else {}

    # Fitted to the needles in use: every column with a stitch of the listing is in sight, and
    # the page shows no more than those and a margin, with cells large enough for glyphs.
    fit = s["fit"]
    print("opens on columns %d to %d (fitted to %d to %d of %d), cells of %.1f px"
          % (s["firstColumn"], s["lastColumn"], fit[0], fit[1], s["needles"], s["cell"]))
    check(s["firstColumn"] <= fit[0] and s["lastColumn"] >= fit[1], "the needles in use are in sight")
    check(s["lastColumn"] - s["firstColumn"] <= fit[1] - fit[0] + 2, "the page opens on the needles in use, not the bed")
    if listing:
        used = [c for row in listing.values() if "symbols" in row and not row.get("bar")
                for c, sym in enumerate(row["symbols"]) if browser_glyph(browser, sym) in STITCHES]
        if used:
            check(fit[0] <= min(used) and max(used) <= fit[1], "every stitch of the listing is within the fitted"
                  " columns (stitches in %d to %d)" % (min(used), max(used)))
        if fit[1] - fit[0] + 1 <= 80:
            check(s["cell"] >= 10, "a piece of %d needles opens with glyphs (cells of %.1f px)" % (fit[1] - fit[0] + 1, s["cell"]))

    # Hover: the text names the display row and column under the pointer; its symbol and
    # colour must be what the host's own listing has there, its needle and carrier what the
    # program's own line says.
    hovered = 0
    clickable = None  # a cell with a line of its own
    lines_named = 0
    for fy in [0.99 - 0.013 * k for k in range(30)]:
        for fx in [0.2, 0.5, 0.8, 0.35, 0.6]:
            x, y = left + 84 + fx * (width - 84), top + fy * (height - 18)
            text = hover_at(browser, x, y)
            if not text or text.startswith("carrier-bar"):
                continue
            hovered += 1
            m = HOVER.search(text)
            check(m is not None, "hover names row, line, needle, bed, stitch, carrier: %r" % text)
            if m is None:
                continue
            row, column, symbol = int(m.group(1)), int(m.group(7)), int(m.group(10))
            check((m.group(8) == "front") == (row % 2 == 1) and m.group(5) == ("f" if row % 2 else "b"),
                  "hover names the bed of the display row, front odd, back even")
            if row in listing:
                check(listing[row]["symbols"][column] == symbol,
                      "row %d column %d: symbol %d as listed (%d)" % (row, column, symbol, listing[row]["symbols"][column]))
                colour = listing[row]["colours"][column]
                slot = re.search(r"slot (\d+)", m.group(11))
                if 1 <= colour <= 254 and colour not in (207, 208, 209, 217):
                    check(slot is not None and int(slot.group(1)) == colour, "row %d column %d: carrier slot %d as listed"
                          % (row, column, colour))
            line, source = m.group(2), m.group(3)
            if line is not None and clickable is None:
                clickable = (row, column, int(line), x, y)
            op = KNITOUT_OP.match(source) if knitout and source else None
            if op is not None and op.group(1) in ("knit", "tuck", "split", "xfer"):
                needle = m.group(5) + m.group(6)
                check(needle in (op.group(2), op.group(3)), "the hover's needle %s is the one of line %s: %r"
                      % (needle, line, source))
                name = re.match(r"carrier (\S+) \(slot", m.group(11))
                if op.group(1) in ("knit", "tuck") and op.group(4):
                    check(name is not None and name.group(1) in op.group(4).split(),
                          "the hover's carrier (%s) is one of line %s: %r" % (m.group(11), line, source))
                lines_named += 1
            dom = browser.js("document.getElementById('hover').textContent")
            check(dom == text, "the hover text is shown on the page")
            print("hover at (%.0f, %.0f): %s" % (x, y, text))
        if hovered >= 8 and clickable is not None and (lines_named > 0 or not knitout):
            break
    check(hovered > 0, "the pointer found cells")
    if knitout:
        check(lines_named > 0, "hovered stitches name their knitout line")
    browser.screenshot(os.path.join(args.outdir, "hover.png"))

    # A click on a cell highlights its line in the program's text, scrolled into sight.
    check(clickable is not None, "a cell with a program line was found")
    if clickable is not None:
        row, column, line, x, y = clickable
        click(browser, x, y)
        c = browser.settle()
        on = browser.js("(() => { const el = document.querySelector('#source .ln.on'); if (!el) return null;"
                        " const r = el.getBoundingClientRect(), p = document.getElementById('source').getBoundingClientRect();"
                        " return [+el.dataset.line, r.top >= p.top && r.bottom <= p.bottom]; })()")
        check(c["line"] == line and on is not None and on[0] == line and on[1],
              "a click on row %d column %d highlights its line %d in the text, in sight (%s)" % (row, column, line, on))
        check({"row": row, "column": column} in c["lineCells"] or any(x["row"] == row and x["column"] == -1 for x in c["lineCells"]),
              "the clicked cell is among the line's cells")
        browser.screenshot(os.path.join(args.outdir, "cell-to-line.png"))

    # A click on a line frames its cells, each naming that line when hovered. The lines tried,
    # of those in sight in the text: one with an operation in the middle, and the last one.
    tried = 0
    for pick in ("middle", "last", "far"):
        if pick == "far":  # the text scrolled halfway through the lines the page holds
            browser.js("CV.showLine(Math.max(1, Math.floor(window.viewerState.sourceHeldTo / 2)))")
            browser.settle()
        lines = browser.js("(() => { const p = document.getElementById('source').getBoundingClientRect();"
                           " return Array.from(document.querySelectorAll('#source .ln')).filter(el => {"
                           " const r = el.getBoundingClientRect(); return r.top >= p.top && r.bottom <= p.bottom - 16; })"
                           ".map(el => [+el.dataset.line, el.querySelector('.tx').textContent]); })()")
        wanted = [l for l, text in lines if (KNITOUT_OP.match(text) if knitout else text.lstrip().startswith("row"))]
        if not wanted:
            continue
        line = wanted[len(wanted) // 2] if pick == "middle" else wanted[-1]
        box = browser.js("(() => { const el = document.querySelector('#source .ln[data-line=\"%d\"]');"
                         " const r = el.getBoundingClientRect(); return [r.left + 60, r.top + r.height / 2]; })()" % line)
        click(browser, box[0], box[1])
        c = browser.settle()
        cells = c["lineCells"]
        check(c["line"] == line and len(cells) > 0, "a click on line %d frames its cells (%d; line %d chosen)" % (line, len(cells), c["line"]))
        in_sight = [x for x in cells if c["firstRow"] <= x["row"] <= c["lastRow"]]
        check(len(in_sight) > 0, "the fabric shows the cells of line %d" % line)
        for cell in in_sight[:4]:
            column = cell["column"] if cell["column"] >= 0 else max(c["firstColumn"], c["fit"][0])
            text = hover_at(browser, *cell_centre(browser, left, top, cell["row"], column))
            m = HOVER.search(text)
            named = m.group(2) or m.group(4) if m else None
            if cell["column"] >= 0:
                check(named is not None and int(named) == line, "cell %s names line %d when hovered: %r" % (cell, line, text))
            else:
                check(named is not None and c["lineRowFirst"] <= int(named) <= c["lineRowLast"],
                      "row %d, shown whole for line %d, names a line of that row (%d to %d): %r"
                      % (cell["row"], line, c["lineRowFirst"], c["lineRowLast"], text))
        browser.screenshot(os.path.join(args.outdir, "line-to-cells-%d.png" % line))
        tried += 1
    check(tried > 0, "a line of the text was clicked")

    # The legend: every glyph the fabric draws, the row marks, the finding marks and every
    # carrier, each with a drawn sample.
    legend = s["legend"]
    expected = ["KNIT", "TUCK", "SPLIT", "XFER OUT", "XFER IN", "PASS", "YARN PASSES", "NO YARN", "KNIT WITHOUT YARN",
                "FLOAT (FRONT)", "EMPTY NEEDLE", "PARKED CARRIER", "COLLISION", "COMB", "CLAMP", "OPEN CLAMP", "CUTTER", "EDGE",
                "BAR TOP", "RAIL", "CARRIER BODY", "REPEAT", "RACKED", "MARKED", "FRONT, BACK ROW OF A KNITTING ROW",
                "ERROR FOUND HERE", "WARNING FOUND HERE", "CELLS OF THE LINE CHOSEN"]
    missing = [e for e in expected if not any(name.startswith(e) for name in legend)]
    check(not missing, "the legend names every mark (missing: %s)" % missing)
    drawn = browser.js("(() => { const out = new Set(); for (let b = 0; b < 2; b++) for (let k = 0; k < 256; k++)"
                       " out.add(b + ':' + CV.glyph(k, b)); return Array.from(out); })()")
    covered = {"%d:%d" % (b, g) for b, g in s["legendGlyphs"]}
    uncovered = sorted(set(drawn) - covered)
    check(not uncovered, "every glyph a symbol code is drawn as is in the legend (bar:glyph missing: %s)" % uncovered)
    blank = browser.js("Array.from(document.querySelectorAll('#legend canvas')).filter(c => {"
                       " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                       " for (let i = 0; i < d.length; i += 4) if (d[i + 3] && (d[i] < 240 || d[i + 1] < 240 || d[i + 2] < 240)) return false;"
                       " return true; }).length")
    check(blank == 0, "every legend entry has a drawn sample (%d blank)" % blank)
    slots = sorted(int(k) for k in browser.js("CV.carriers()"))
    unnamed = [k for k in slots if not any(name.startswith("CARRIER ") and re.search(r"\bSLOT %d\b" % k, name) for name in legend)]
    check(not unnamed, "the legend names every carrier of the run (slots %s; missing %s)" % (slots, unnamed))

    # Findings: every one of `check --list` is listed (the page runs the program's own tests,
    # `check` the collision test after every row: its collisions are left out), and each with
    # a cell is drawn on the fabric in its severity's colour.
    page_findings = browser.js("CV.findings()")
    findings = browser.js("document.querySelectorAll('#findings li').length")
    jumps = browser.js("Array.from(document.querySelectorAll('#findings li.jump')).map(li => +li.dataset.index)")
    print("findings listed: %d (%d with a row or line)" % (findings, len(jumps)))
    check(findings == s["findings"], "every finding is listed")
    if args.check_list:
        collisions = {"facing-needles", "carrier-over-needle", "carriers-close"}
        for f in read_check_list(args.check_list):
            if f["code"] in collisions:
                continue
            same = [p for p in page_findings if p["line"] == f["line"] and p["code"] == f["code"]
                    and p["what"] == f["what"] and (p["needle"] or "-") == f["needle"] and (p["carrier"] or "-") == f["carrier"]]
            check(len(same) > 0, "check's finding is on the page: %s" % f)
    marked = 0
    for i, f in enumerate(page_findings):
        if f["displayRow"] <= 0 or f["column"] < 0 or marked >= 3:
            continue
        browser.js("CV.jump(%d)" % i)
        browser.settle()
        box = browser.js("CV.cellBox(%d, %d)" % (f["displayRow"], f["column"]))
        # The frame's left edge, a pixel inside the cell.
        rgb = browser.js("(() => { const c = document.getElementById('canvas'), d = window.devicePixelRatio || 1;"
                         " const p = c.getContext('2d').getImageData(Math.round((%f + 1) * d), Math.round((%f + %f / 2) * d), 1, 1).data;"
                         " return [p[0], p[1], p[2]]; })()" % (box["x"], box["y"], box["h"]))
        want = (0xD0, 0x10, 0x10) if f["severity"] == "error" else (0xF0, 0x8C, 0x00)
        check(all(abs(a - b) < 40 for a, b in zip(rgb, want)), "finding %d (%s at row %d column %d) is drawn on the"
              " fabric in %s (%s)" % (i, f["code"], f["displayRow"], f["column"], f["severity"], rgb))
        marked += 1
        browser.screenshot(os.path.join(args.outdir, "finding-%s.png" % f["code"]))
    if jumps:
        browser.js("document.querySelector('#findings li.jump').click()")
        f = browser.settle()
        sel = f["selected"]
        first = page_findings[jumps[0]]
        if first["displayRow"] > 0:
            check(sel is not None and f["firstRow"] <= sel["row"] <= f["lastRow"],
                  "a click on finding %d shows its row (%s, rows %d to %d in sight)" % (jumps[0], sel, f["firstRow"], f["lastRow"]))
        if first["line"] > 0:
            check(f["line"] == first["line"], "a click on finding %d shows its line %d in the text" % (jumps[0], first["line"]))
        browser.screenshot(os.path.join(args.outdir, "finding.png"))

    # Zoom in with the wheel held with Ctrl, around the pointer.
    browser.js("document.getElementById('all').click()")
    s = browser.settle()
    cell = s["cell"]
    for _ in range(3):
        browser.mouse("mouseWheel", left + width / 2, top + height - 40, deltaX=0, deltaY=-150, modifiers=2)
    z = browser.settle()
    check(z["cell"] > cell * 1.5, "ctrl+wheel zooms in (cell %.2f -> %.2f)" % (cell, z["cell"]))
    check(z["rowsDrawn"] > 0 and z["rowsDrawn"] < s["rowsDrawn"] + 1, "fewer rows in sight when zoomed in")
    browser.screenshot(os.path.join(args.outdir, "zoomed.png"))

    # The jacquard view.
    views = s["views"]
    if 1 in views:
        browser.js("document.querySelector('#views button[data-view=\"1\"]').click()")
        j = browser.settle()
        check(j["view"] == 1, "the jacquard view is shown")
        browser.screenshot(os.path.join(args.outdir, "jacquard.png"))
        browser.mouse("mouseMoved", left + width / 2, top + height - 20)
        j = browser.settle()
        print("jacquard: %d rows, hover: %s" % (j["rows"], j["hover"]))
        check(j["rows"] == 0 or j["hover"].startswith("jacquard row"), "hover in the jacquard view names a jacquard row")
        browser.js("document.querySelector('#views button[data-view=\"0\"]').click()")
        browser.settle()

    if args.scroll:
        # Back to the whole width and row 1; then screens upwards, each one timed from the wheel
        # event to the frame that has every row in sight.
        browser.js("document.getElementById('all').click()")
        browser.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'End'}))")
        s = browser.settle()
        check(s["firstRow"] == 1, "End shows row 1")
        browser.js("window.viewerState.maxDrawMs = 0")
        frames_before = len(browser.js("CV.frameTimes()"))
        times = []
        for _ in range(args.scroll):
            t = time.time()
            browser.mouse("mouseWheel", left + width / 2, top + height / 2, deltaX=0, deltaY=-height)
            browser.settle()
            times.append((time.time() - t) * 1000)
        end = browser.state()
        frames = sorted(browser.js("CV.frameTimes()")[frames_before:])
        times.sort()
        print("scrolled %d screens to row %d: per screen (wheel event to the whole screen drawn, as the test sees it)"
              " median %.0f ms, slowest %.0f ms; %d frames: median %.1f ms, 95th percentile %.1f ms, slowest %.1f ms"
              % (len(times), end["lastRow"], times[len(times) // 2], times[-1], len(frames), frames[len(frames) // 2],
                 frames[int(len(frames) * 0.95)], frames[-1]))
        check(end["lastRow"] > s["lastRow"], "scrolling moves up the rows")
        # Bounds for a shared 2-core machine; a stall is a frame a user sees hang.
        check(frames[int(len(frames) * 0.95)] < 50, "95% of the frames within 50 ms")
        check(frames[-1] < 250, "no frame takes 250 ms or more (slowest %.1f ms)" % frames[-1])
        check(times[-1] < 1000, "no screen takes a second to appear (slowest %.0f ms)" % times[-1])
        browser.screenshot(os.path.join(args.outdir, "scrolled.png"))
        # All rows at once: the smallest zoom.
        for _ in range(30):
            browser.mouse("mouseWheel", left + width / 2, top + height / 2, deltaX=0, deltaY=600, modifiers=2)
        t = time.time()
        whole = browser.settle(timeout=120)
        print("whole program in sight: %d rows sampled, drawn in %.0f ms" % (whole["rowsDrawn"], (time.time() - t) * 1000))
        per_pixel = 1 / whole["cell"]  # display rows a pixel row stands for
        check(whole["firstRow"] <= 1 + per_pixel and whole["lastRow"] >= whole["rows"] - per_pixel,
              "zoomed out, the whole program is in sight (rows %d to %d of %d, cell %g)"
              % (whole["firstRow"], whole["lastRow"], whole["rows"], whole["cell"]))
        browser.screenshot(os.path.join(args.outdir, "whole.png"))

    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


def browser_glyph(browser, symbol, cache={}):
    if symbol not in cache:
        cache[symbol] = browser.js("CV.glyph(%d, false)" % symbol)
    return cache[symbol]


if __name__ == "__main__":
    sys.exit(main())
