#!/usr/bin/python3
"""Lists an image's UDF tree through pycdlib, an independent reader: "D path" or
"F path size md5" per entry (md5 of files below 64 MiB only: pycdlib reads no more
than a file's first ISO 9660 extent, its own limit; "-" for larger ones)."""
import hashlib
import sys

import pycdlib

iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
if not iso.has_udf():
    print("ERROR no UDF")
    sys.exit(1)


class Sink:
    def __init__(self):
        self.h = hashlib.md5()

    def write(self, b):
        self.h.update(b)
        return len(b)


for dirpath, dirs, files in iso.walk(udf_path="/"):
    base = dirpath.rstrip("/")
    for d in dirs:
        print("D", base + "/" + d)
    for f in files:
        p = base + "/" + f
        size = iso.get_record(udf_path=p).get_data_length()
        digest = "-"
        if size < 64 << 20:
            s = Sink()
            iso.get_file_from_iso_fp(s, udf_path=p)
            digest = s.h.hexdigest()
        print("F", p, size, digest)
iso.close()
