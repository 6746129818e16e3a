#!/usr/bin/env python3
"""Writes the test archive with the seven files Setup unpacks, and a copy of each file into
EXPECTED_DIR for comparison. Most entries are deflated, two stored, as real archives mix them.
With --dll, the archive carries that file as Corvalin.Dll (the build's own library).
Usage: make_test_archive.py [--dll FILE] ARCHIVE EXPECTED_DIR [LEFT_OUT_FILE]"""
import os
import sys
import zipfile

args = sys.argv[1:]
dll = None
if args[:1] == ["--dll"]:
    dll, args = args[1], args[2:]
archive, expected = args[0], args[1]
left_out = args[2] if len(args) > 2 else None
os.makedirs(expected, exist_ok=True)
files = ["Vk900.Exe", "Kastorim.Exe", "Wortab.Txt", "Brem.Pal", "Tausch.D14", "Corvalin.Dll",
         "Memshare.Dll"]
stored = {"Brem.Pal", "Memshare.Dll"}
with zipfile.ZipFile(archive, "w") as z:
    for i, name in enumerate(files):
        # Text that compresses (dynamic codes) followed by bytes that do not.
        body = b"".join(b"%s line %d of file %d\r\n" % (name.encode(), n, i) for n in range(300))
        body += bytes((n * 7 + i * 31) % 251 for n in range(4096))
        if name == "Corvalin.Dll" and dll is not None:
            with open(dll, "rb") as f:
                body = f.read()
        if name == left_out:
            continue
        with open(os.path.join(expected, name), "wb") as f:
            f.write(body)
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 1, 12, 0, 0)), body,
                   zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED)
