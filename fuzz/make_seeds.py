#!/usr/bin/env python3
"""Writes the constructed seeds of the job, parameter-set, block and file-set fuzzers into
fuzz/corpus/. The encoders follow the byte order in which fuzz/job_ops.h and the targets read
their inputs; the text fuzzers' seeds are copies of the samples and test programs.

fuzz_inspect's seeds are machine file sets that the library wrote: with --inspect-from DIR,
each folder DIR/NAME holding S.IDX, S.D01 ... S.D06 becomes the seed NAME (a byte of flags,
then each file as a 16-bit length and its bytes)."""
import os
import shutil
import struct
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(TOP, "fuzz", "corpus")


def b(*values):
    return bytes(v & 0xFF for v in values)


def w(value):
    return struct.pack("<H", value & 0xFFFF)


def text(s, limit):
    s = s.encode("latin-1") if isinstance(s, str) else s
    assert len(s) <= limit
    return b(len(s)) + s


MACHINES = ["BREMWALDE VK1", "BREMWALDE VK2", "BREMWALDE VK3", "BREMWALDE VK4", "BREMWALDE VK5",
            "SHIMA SES", "STOLL CMS", "", "BREMWALDE"]


def settings(needles, wide=False, many_rails=False, left=4, comb=2, sim=1, model=1, rails=2,
             machine="BREMWALDE VK1", tz=100, wa=50, name="FUZZ", first=0, last=0):
    out = (w(needles) + w(left) + w(comb)) if wide else b(needles, left, comb)
    out += b(1 if sim else 0, 1 if model else 0, 1)  # simulation, model image (x % 4 != 0), racking bed
    out += w(0) + b(0, 0)  # kopp, gauge, yarn line
    out += text("01", 6) + text("0123", 8) + text("", 8)
    out += w(rails) if many_rails else b(rails)
    out += (w(1) + w(1)) if wide else b(1, 1)
    out += b(0, 0) + w(tz) + w(0) + w(0) + w(wa)
    out += b(MACHINES.index(machine)) + text(name, 12) + b(first, last)
    return out


def header(direction=">", racking=0, wide=False, density=0, comment="", takedown="W10", comb=0):
    d = {"<": 0, ">": 1}[direction]
    out = b(d)
    out += b(racking, 0, 0, racking) if wide else b(racking + 4, 2, 3, racking + 4)
    out += b(0, 0) + w(400) + text(takedown, 24) + b(comb)
    for _ in range(4):
        out += b(density) + text("N11", 4)
    out += b(2, 2, 2, 2)  # clamps: blank
    out += b(1, 0, 1, 0) + text(comment, 8) + b(1, 1)
    return out


CODES = "MmFfGgSsTtHhRrXxUuCc.+-~"


def selection(needles, front, back):
    def row(pattern):
        return bytes(CODES.index(pattern[i % len(pattern)]) for i in range(needles))
    return b(1) + row(front) + row(back) + b(0)


def carrier(first, last, wide=False, slot=1, rail=1):
    def end(v):
        return (b(1) + w(v)) if wide else w(v + 10)
    return b(rail, 0, slot) + end(first) + end(last) + b(0, 0, 0, 0, 0, 1)


def op(code, body=b()):
    return b(code) + body


def row(needles, direction, front, back, wide=False, **kw):
    return (op(0, header(direction, wide=wide, **kw)) + op(2, selection(needles, front, back)) +
            op(5, carrier(-2, needles + 1, wide=wide)) + op(7))


def repeat(count, body):
    assert len(body) <= 255
    return op(20, b(len(body)) + (b(0xFF) + w(count) if count > 255 else b(0) + b(count)) + body)


def job(shape, settings_bytes, ops, translation="", reduce=0):
    return b(shape) + settings_bytes + text(translation, 12) + w(reduce) + ops


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def job_seeds():
    n = 12
    rib = row(n, ">", "MF", "FM") + row(n, "<", "FM", "MF")
    write("fuzz_job", "rib_rows", job(0, settings(n), rib + op(14, b(1, 2, 0))))
    # Output on with a sample parameter set (VK1): the whole set is written and read back.
    write("fuzz_job", "rib_written_vk1", job(0x30, settings(n, machine="BREMWALDE VK1"), rib * 3))
    write("fuzz_job", "rib_written_vk4", job(0x30 | 0x80, settings(n, machine="BREMWALDE VK4"), rib * 3,
                                             translation="xy"))
    write("fuzz_job", "written_no_params", job(0x10, settings(n, machine=""), rib))
    # The 16-bit row limit by a repeat: two rows played 33,000 times over 4 needles.
    write("fuzz_job", "repeat_to_row_limit", job(0, settings(4, rails=0), repeat(33000, row(4, ">", "M", "M") +
                                                                               row(4, "<", "F", "F"))))
    # 2,000 needles with wide margins and racking; the used width passes the image files' limit.
    wide = row(2000, ">", "M.", ".M", wide=True, racking=-8) + row(2000, "<", "F", "F", wide=True, racking=8)
    write("fuzz_job", "needles_2000_written", job(0x11, settings(2000, wide=True, left=600, comb=1000), wide))
    # 982 needles: the widest model the image files take.
    at_limit = row(982, ">", "M", "M", wide=True) + row(982, "<", "M", "M", wide=True)
    write("fuzz_job", "needles_982_written", job(0x11, settings(982, wide=True, left=0), at_limit))
    # Rails up to the bar zone's limit, shown, and the zone's rows fetched.
    rails = op(16, w(0) + b(1)) + op(11, w(1) + b(2) + b(1) + w(3) + b(0, 0))
    write("fuzz_job", "rails_32767", job(0x0F, settings(4, wide=True, many_rails=True, rails=32767), rails +
                                         row(4, ">", "M", "M", wide=True) + rails))
    # Racking over the whole signed byte.
    racked = b().join(row(8, ">", "MF", "FM", wide=True, racking=r) for r in (-128, -9, 9, 127))
    write("fuzz_job", "racking_extremes", job(0x01, settings(8, wide=True), racked))


def params_seeds():
    pdir = os.path.join(TOP, "samples", "params")
    for name, machine in (("VK1", "BREMWALDE VK1"), ("VK3", "BREMWALDE VK3"), ("VK4", "BREMWALDE VK4"),
                          ("SHIMA", "SHIMA SES"), ("STOLL", "STOLL CMS")):
        d10 = open(os.path.join(pdir, name + ".D10"), "rb").read()
        d45 = open(os.path.join(pdir, name + ".D45"), "rb").read()
        n = 10
        ops = (op(10, w(4) + b(1, 2) + text("ns", 6)) + op(8, b(1) + w(3) + text("rep", 6)) +
               row(n, ">", "MF", "FM", density=200) + row(n, "<", "FM", "MF", density=239) + op(9) +
               row(n, ">", "M", "M", density=41))
        # The key-line check: key "!GAUGE" and value "9" (indices into the target's letters),
        # separator ':', one blank.
        keys = b(5, 6, 0, 20, 6, 4) + b(1, 35) + b(0) + b(1)
        write("fuzz_params", name.lower(), w(len(d10)) + d10 + w(len(d45)) + d45 + keys +
              settings(n, machine=machine) + w(0) + ops)
        if name != "VK1":
            continue
        # Needle sections by the ten thousand, as a program sends them: each names the next free
        # register, past the 16-bit register numbers, so that registers come again; each
        # statement once searched the whole program text (minutes per input).
        sections = b().join(op(10, w(1) + b(1, 7) + text("", 6)) for _ in range(42))
        write("fuzz_params", "vk1_needle_sections", w(len(d10)) + d10 + w(len(d45)) + d45 + keys +
              settings(n, machine=machine) + w(0) + row(n, ">", "M", "M") + repeat(3100, sections) +
              row(n, "<", "M", "M"))
        # The same with comments that open or close braces or hold a key, and repeat sections
        # taking the same registers again and again.
        dirty = b().join(op(10, w(1) + b(1, 3) + text(c, 6)) for c in ("{a", "b}", "$W12=(", "", "{{"))
        dirty += b().join(op(8, b(k) + w(9) + text(c, 6)) for k, c in ((1, "{"), (2, "x"), (3, "$W1=;")))
        write("fuzz_params", "vk1_sections_dirty_comments", w(len(d10)) + d10 + w(len(d45)) + d45 + keys +
              settings(n, machine=machine) + w(0) + row(n, ">", "M", "M") + repeat(9000, dirty * 3) +
              row(n, "<", "M", "M"))


def copy_seeds():
    for target, sources in (
            ("fuzz_program", ["samples/programs", "tests/host/knitout", "tests/host/bad.kpf"]),
            ("fuzz_knitout", ["samples/knitout", "tests/host/knitout/faults.k", "tests/host/bad.k"]),
            ("fuzz_translations", ["samples/translations"])):
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        for source in sources:
            path = os.path.join(TOP, source)
            files = [os.path.join(path, f) for f in sorted(os.listdir(path))] if os.path.isdir(path) else [path]
            for f in files:
                shutil.copyfile(f, os.path.join(folder, os.path.basename(f)))


def blocks_seeds():
    base = 0x00100000
    arena = bytearray(256)
    texts = {}

    def put(at, data):
        arena[at:at + len(data)] = data
        return at

    texts["pattern"] = put(0, b"01\0")
    texts["clamps"] = put(3, b"0123\0")
    texts["machine"] = put(8, b"BREMWALDE VK1\0")
    texts["name"] = put(22, b"FUZZ\0")
    texts["takedown"] = put(27, b"W10\0")
    texts["density"] = put(31, b"N11\0")
    texts["comment"] = put(35, b"comment\0")
    texts["front"] = put(64, b"MFMFMFMFMFMF")
    texts["back"] = put(80, b"FMFMFMFMFMFM")
    put(96, struct.pack("<I", base + 112))  # the variable holding the density array's address
    put(112, b"".join(struct.pack("<h", 100 + i) for i in range(12)))

    def at(name):
        return b(2) + w(texts[name])

    def block(kind, fields, size, addresses=b(), declared=None):
        body = bytearray(size)
        for offset, value in fields:
            body[offset:offset + len(value)] = value
        choice = b(0) if declared is None else (b(170, declared) if declared <= size else b(200, declared - size - 1))
        length = size if declared is None else max(declared, 2)
        return b(kind) + b(0) + choice + bytes(body[:length]).ljust(length, b"\0") + addresses

    init = block(0, [(2, w(12)), (16, b(1)), (21, b(1, 1)), (26, w(2)), (40, w(2)), (42, w(1) + w(1)),
                     (49, w(100)), (61, struct.pack("<IIII", 1, 1, 1, 7))], 81,
                 at("pattern") + at("clamps") + b(0) + b(0) + b(0) + at("machine") + at("name"))

    def row(direction, declared=None):
        header = block(2, [(2, direction.encode()), (10, w(400)), (16, b(255)), (17, w(1100)), (29, w(1100)),
                           (41, b"    ")], 58,
                       at("takedown") + at("density") + b(0) + at("density") + b(0) + at("comment"), declared)
        selection = block(6, [(10, w(65535))], 12, at("front") + at("back"), declared)
        densities = block(8, [(2, b(0))], 8, b(2) + w(96))
        stroke = block(9, [(2, b(1, 0, 1)), (5, w(-2 & 0xFFFF)), (7, w(13)), (14, w(65535))], 16, declared=declared)
        return header + selection + densities + stroke + b(13)

    queries = (block(17, [], 8) + block(18, [(24, b(2)), (26, w(1))], 32) + block(18, [(26, w(3))], 32) +
               block(20, [(10, w(0)), (12, w(1))], 14) + block(16, [(8, b(1, 2, 0))], 16) +
               block(19, [(2, b(1))], 5) + block(22, [(2, w(1))], 8) + block(23, [], 6) +
               b(25, 0) + block(0, [(2, w(3))], 9)[1:])
    arena_bytes = bytes(arena)
    write("fuzz_blocks", "rows_and_queries",
          w(len(arena_bytes)) + arena_bytes + init + row(">") + row("<") + row(">") + queries)
    # The same calls with blocks shorter and longer than the library's.
    write("fuzz_blocks", "short_and_long_blocks",
          w(len(arena_bytes)) + arena_bytes + init + row(">", declared=7) + row("<", declared=90) + queries)


def inspect_seeds(sets):
    for name in sorted(os.listdir(sets)):
        files = [os.path.join(sets, name, "S." + ext) for ext in ("IDX", "D01", "D02", "D03", "D05", "D06")]
        if not all(os.path.isfile(f) for f in files):
            continue
        data = b(1)
        for f in files:
            content = open(f, "rb").read()
            assert len(content) < 65536
            data += w(len(content)) + content
        write("fuzz_inspect", name, data)


def texts_seeds():
    """fuzz_texts: a statement edited in each template, take-down texts of each family, and
    encoded rows (the examples of docs/row-encoding.md and a whole control-cell row)."""
    params = os.path.join(TOP, "samples", "params")
    edits = [("$Y=11;", "$Y", "=", 0), ("&MAIN(1);", "&MAIN", "(", 1), ("$FF_COLOR;", "$V", ";", 1)]
    for name in sorted(os.listdir(params)):
        if not name.endswith(".D45"):
            continue
        template = open(os.path.join(params, name), "rb").read()
        for i, (statement, anchor, separator, insert) in enumerate(edits):
            data = b(0) + text(statement, 40) + text(anchor, 8) + b("=(;{ ".index(separator), insert)
            write("fuzz_texts", "edit-%s-%d" % (name[:-4].lower(), i), data + template)
    takedowns = ["W10", "W10 Z5", "WM 12 3", "W-5", "W10 W20 W30", ""]
    for family in range(5):
        for i, t in enumerate(takedowns):
            write("fuzz_texts", "takedown-%d-%d" % (family, i), b(1, family, i) + w(600) + b(i & 1) + t.encode())
    rows = [b(197, 6), b(6), b(193, 70), b(255, 24, 255, 24, 196, 24), b(255, 70, 255, 70),
            b(242, 0, 255, 1, 255, 1, 197, 2, 242, 0)]
    for i, row in enumerate(rows):
        write("fuzz_texts", "row-%d" % i, b(2) + row)


def main():
    texts_seeds()
    job_seeds()
    params_seeds()
    copy_seeds()
    blocks_seeds()
    if len(sys.argv) == 3 and sys.argv[1] == "--inspect-from":
        inspect_seeds(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
