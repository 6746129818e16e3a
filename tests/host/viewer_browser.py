#!/usr/bin/env python3
"""Opens a viewer page of the stand-in host in headless Chromium and checks it from outside.

Usage: viewer_browser.py PAGE OUTDIR [--rows-file ROWS.txt] [--display-rows N] [--scroll N]

Drives the browser over the DevTools protocol on a pipe (no port, no network): waits for the
first whole draw, moves the pointer over cells and compares the hover text with the host's own
row listing (--rows-file, written by `run --rows`), clicks the first finding, switches to the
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

        self.proc = subprocess.Popen(
            [exe, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (WIDTH, HEIGHT), "about:blank"],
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
            if s.get("ready") and s.get("pendingBands") == 0 and s.get("firstDrawMs") is not None:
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
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if m:
                rows.setdefault(int(m.group(1)), {})[m.group(2)] = [int(v) for v in m.group(3).split()]
    return rows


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

    # Hover: the text names the display row and column under the pointer; its symbol and
    # colour must be what the host's own listing has there.
    listing = read_listing(args.rows_file) if args.rows_file else {}
    hovered = 0
    for fx, fy in [(0.2, 0.95), (0.5, 0.9), (0.8, 0.97), (0.35, 0.8), (0.6, 0.93), (0.45, 0.86), (0.1, 0.99)]:
        x, y = left + 72 + fx * (width - 72), top + fy * height
        browser.mouse("mouseMoved", x, y)
        state = browser.settle()
        text = state["hover"]
        m = re.search(r"\(display row (\d+)\).*\(column (\d+)\).*\(symbol (\d+)\) \| (.*?)( \| density (-?\d+))?( \||$)", text)
        if not text:
            continue
        hovered += 1
        print("hover at (%.0f, %.0f): %s" % (x, y, text))
        check(m is not None, "hover names row, line, needle, bed, stitch, carrier: %r" % text)
        if m is None:
            continue
        check(" line " in text or "added by the library" in text, "hover names the program line")
        check(text.count(" bed") == 1 and ("front bed" in text) == (int(m.group(1)) % 2 == 1),
              "hover names the bed of the display row")
        row, column, symbol = int(m.group(1)), int(m.group(2)), int(m.group(3))
        if row in listing:
            check(listing[row]["symbols"][column] == symbol,
                  "row %d column %d: symbol %d as listed (%d)" % (row, column, symbol, listing[row]["symbols"][column]))
            colour = listing[row]["colours"][column]
            slot = re.search(r"slot (\d+)", m.group(4))
            if 1 <= colour <= 254 and colour not in (207, 208, 209, 217):
                check(slot is not None and int(slot.group(1)) == colour, "row %d column %d: carrier slot %d as listed"
                      % (row, column, colour))
        dom = browser.js("document.getElementById('hover').textContent")
        check(dom == text, "the hover text is shown on the page")
    check(hovered > 0, "the pointer found cells")
    browser.screenshot(os.path.join(args.outdir, "hover.png"))

    # Zoom in with the wheel held with Ctrl, around the pointer: glyphs come at large cells.
    cell = s["cell"]
    for _ in range(3):
        browser.mouse("mouseWheel", left + width / 2, top + height - 40, deltaX=0, deltaY=-150, modifiers=2)
    z = browser.settle()
    check(z["cell"] > cell * 1.5, "ctrl+wheel zooms in (cell %.2f -> %.2f)" % (cell, z["cell"]))
    check(z["rowsDrawn"] > 0 and z["rowsDrawn"] < s["rowsDrawn"] + 1, "fewer rows in sight when zoomed in")
    browser.screenshot(os.path.join(args.outdir, "zoomed.png"))

    # The first finding that points at a row: a click shows that row.
    findings = browser.js("document.querySelectorAll('#findings li').length")
    jumps = browser.js("Array.from(document.querySelectorAll('#findings li.jump')).map(li => +li.dataset.index)")
    print("findings listed: %d (%d with a row)" % (findings, len(jumps)))
    check(findings == s["findings"], "every finding is listed")
    if jumps:
        browser.js("document.querySelector('#findings li.jump').click()")
        f = browser.settle()
        sel = f["selected"]
        check(sel is not None and f["firstRow"] <= sel["row"] <= f["lastRow"],
              "a click on finding %d shows its row (%s, rows %d to %d in sight)" % (jumps[0], sel, f["firstRow"], f["lastRow"]))
        browser.screenshot(os.path.join(args.outdir, "finding.png"))

    # The jacquard view.
    views = s["views"]
    if 1 in views:
        browser.js("document.querySelector('#views button[data-view=\"1\"]').click()")
        j = browser.settle()
        check(j["view"] == 1, "the jacquard view is shown")
        browser.screenshot(os.path.join(args.outdir, "jacquard.png"))
        browser.mouse("mouseMoved", left + width / 2, top + height - 2)
        j = browser.settle()
        print("jacquard: %d rows, hover: %s" % (j["rows"], j["hover"]))
        check(j["rows"] == 0 or j["hover"].startswith("jacquard row"), "hover in the jacquard view names a jacquard row")
        browser.js("document.querySelector('#views button[data-view=\"0\"]').click()")
        browser.settle()

    if args.scroll:
        # Back to the whole width and row 1; then screens upwards, each one timed from the wheel
        # event to the frame that has every row in sight.
        browser.js("document.getElementById('fit').click()")
        browser.settle()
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


if __name__ == "__main__":
    sys.exit(main())
