#!/usr/bin/env python3
"""Recall of the whole-program check: faults seeded one at a time into knitout programs that
knit well, each expected as a finding of its code at the seeded line.

Seeds (each at up to --sites places of every program, chosen by a fixed random seed):
  partner   a transfer moved off its partner (xfer f5 b5 -> xfer f5 b6)   -> error not-facing
  racking   the racking before a transfer changed by one                    -> error not-facing (at the transfer)
  drop      every needle dropped before a knit that holds fabric            -> warning knit-after-drop (at the knit)
  out       the last out or outhook of a carrier removed                    -> warning carrier-left-in (its last stitch)
  float     a stitch in the middle of a pass moved 20 needles away          -> warning float (at the stitch)
  width     a stitch moved 990 needles away                                 -> error image-width (at the stitch),
            or needle-outside where a Width header gives a narrower bed

Usage: check_recall.py HOST CORPUS TABLE OUTDIR [--sites N] [--min 0.95]
Prints each miss and the recall per seed and in all; exits 1 below the minimum, 77 without the
corpus.
"""
import argparse
import os
import random
import re
import subprocess
import sys

NEEDLE = re.compile(r'^([fb]s?)(-?\d+)$')


def ops(lines):
    """(index, tokens) of every line with an operation; comments and header lines left out."""
    out = []
    for i, line in enumerate(lines):
        body = line.split(';', 1)[0].split()
        if body:
            out.append((i, body))
    return out


def needle(token):
    m = NEEDLE.match(token)
    return (m.group(1), int(m.group(2))) if m else None


def seeds_partner(lines, rnd, sites):
    racking = 0
    cands = []
    for i, t in ops(lines):
        if t[0] == 'rack':
            racking = float(t[1])
        elif t[0] == 'xfer' and len(t) == 3 and racking == int(racking) and needle(t[2]):
            cands.append(i)
    for i in rnd.sample(cands, min(sites, len(cands))):
        t = lines[i].split(';', 1)[0].split()
        bed, n = needle(t[2])
        new = list(lines)
        new[i] = f'xfer {t[1]} {bed}{n + 1}'
        yield new, 'not-facing', i + 1


def seeds_racking(lines, rnd, sites):
    cands = []
    o = ops(lines)
    for k, (i, t) in enumerate(o):
        if t[0] != 'rack' or k + 1 >= len(o):
            continue
        value = float(t[1])
        nxt_i, nxt = o[k + 1]
        if nxt[0] == 'xfer' and value == int(value) and abs(value + 1) <= 8:
            cands.append((i, int(value), nxt_i))
    for i, value, xfer in rnd.sample(cands, min(sites, len(cands))):
        new = list(lines)
        new[i] = f'rack {value + 1}'
        yield new, 'not-facing', xfer + 1


def passes(lines):
    """Knits with carriers whose line before is a knit of the same carriers and direction."""
    o = ops(lines)
    out = []
    for k in range(1, len(o) - 1):
        i, t = o[k]
        _, p = o[k - 1]
        _, q = o[k + 1]
        if t[0] == 'knit' and len(t) >= 4 and p[0] == 'knit' and q[0] == 'knit' and p[1] == t[1] == q[1] \
                and p[3:] == t[3:] == q[3:] and needle(t[2]) and needle(t[2])[0] in ('f', 'b'):
            out.append(i)
    return out


def seeds_drop(lines, rnd, sites):
    numbers = [needle(t[k])[1] for _, t in ops(lines) for k in range(1, len(t)) if needle(t[k])]
    if not numbers:
        return
    low, high = min(numbers), max(numbers)
    cands = passes(lines)
    for i in rnd.sample(cands, min(sites, len(cands))):
        drops = [f'drop {bed}{n}' for bed in ('f', 'b') for n in range(low, high + 1)]
        new = lines[:i] + drops + lines[i:]
        yield new, 'knit-after-drop', i + len(drops) + 1


def seeds_out(lines, rnd, sites):
    o = ops(lines)
    last_out = {}
    for i, t in o:
        if t[0] in ('out', 'outhook') and len(t) == 2:
            last_out[t[1]] = i
        elif t[0] in ('in', 'inhook'):
            for c in t[1:]:
                last_out.pop(c, None)
    cands = []
    for carrier, i in last_out.items():
        # Its last stitch or miss before the out.
        stitch = None
        for j, t in o:
            if j >= i:
                break
            if t[0] in ('knit', 'tuck', 'miss', 'split') and carrier in t[3 if t[0] != 'split' else 4:]:
                stitch = j
        if stitch is not None:
            cands.append((i, stitch))
    for i, stitch in rnd.sample(cands, min(sites, len(cands))):
        new = lines[:i] + lines[i + 1:]
        yield new, 'carrier-left-in', stitch + 1


def bed_range(lines):
    """The needles of the bed a Width header gives (as the import places them), or None."""
    width, position = None, 'Center'
    for line in lines[1:]:
        if not line.startswith(';;'):
            break
        name, _, value = line[2:].partition(':')
        if name == 'Width':
            width = int(value)
        elif name == 'Position':
            position = value.strip()
    if width is None:
        return None
    numbers = [needle(t[k])[1] for _, t in ops(lines) for k in range(1, len(t)) if needle(t[k])]
    low, high = min(numbers), max(numbers)
    if position == 'Keep':
        return 0, width - 1
    if position == 'Left':
        return low, low + width - 1
    if position == 'Right':
        return high - width + 1, high
    first = low - (width - (high - low + 1)) // 2
    return first, first + width - 1


def seeds_moved(lines, rnd, sites, distance, code):
    bed = bed_range(lines)
    cands = []
    for i in passes(lines):
        t = lines[i].split(';', 1)[0].split()
        name, n = needle(t[2])
        # Away from the pass's direction of travel, so that the stitch stands beyond the next one.
        moved = n + distance if t[1] == '+' else n - distance
        outside = bed is not None and not bed[0] <= moved <= bed[1]
        if outside and code == 'float':
            continue  # a float within the bed only
        cands.append((i, ' '.join([t[0], t[1], f'{name}{moved}'] + t[3:]), 'needle-outside' if outside else code))
    for i, text, want in rnd.sample(cands, min(sites, len(cands))):
        new = list(lines)
        new[i] = text
        yield new, want, i + 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('host')
    ap.add_argument('corpus')
    ap.add_argument('table')
    ap.add_argument('out')
    ap.add_argument('--sites', type=int, default=1)
    ap.add_argument('--min', type=float, default=0.95)
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print(f'SKIP: no knitout corpus at {args.corpus}')
        return 77
    os.makedirs(args.out, exist_ok=True)
    programs = []
    with open(args.table) as f:
        for line in f:
            cells = line.rstrip('\n').split('\t')
            if line.startswith('#') or cells[0] == 'file' or len(cells) < 2:
                continue
            if cells[1] == 'runs':
                programs.append(cells[0])
    kinds = {
        'partner': seeds_partner,
        'racking': seeds_racking,
        'drop': seeds_drop,
        'out': seeds_out,
        'float': lambda l, r, s: seeds_moved(l, r, s, 20, 'float'),
        'width': lambda l, r, s: seeds_moved(l, r, s, 990, 'image-width'),
    }
    found = {k: 0 for k in kinds}
    tried = {k: 0 for k in kinds}
    for name in sorted(programs):
        with open(os.path.join(args.corpus, name), encoding='utf-8', newline='') as f:
            lines = f.read().split('\n')
        for kind, make in kinds.items():
            rnd = random.Random(f'{name}/{kind}')
            for number, (text, code, line) in enumerate(make(lines, rnd, args.sites)):
                path = os.path.join(args.out, f'{name[:-2]}-{kind}-{number}.k')
                with open(path, 'w', encoding='utf-8', newline='') as f:
                    f.write('\n'.join(text))
                result = subprocess.run([args.host, 'check', path, '--list'], capture_output=True, text=True)
                hits = [r.split('\t') for r in result.stdout.splitlines()]
                ok = any(len(h) > 2 and h[2] == code and h[0] == str(line) for h in hits)
                tried[kind] += 1
                if ok:
                    found[kind] += 1
                    os.remove(path)
                else:
                    got = ', '.join(f'{h[2]}@{h[0]}' for h in hits if len(h) > 2) or result.stderr.strip()[:160]
                    print(f'missed {kind} in {name}: expected {code} at line {line}; found {got or "nothing"}')
    total_found = sum(found.values())
    total = sum(tried.values())
    for kind in kinds:
        rate = found[kind] / tried[kind] if tried[kind] else 1.0
        print(f'{kind:8} {found[kind]:4} of {tried[kind]:4} found ({100 * rate:.1f}%)')
    rate = total_found / total if total else 0.0
    print(f'recall   {total_found:4} of {total:4} found ({100 * rate:.1f}%), programs {len(programs)}')
    return 0 if total and rate >= args.min else 1


if __name__ == '__main__':
    sys.exit(main())
