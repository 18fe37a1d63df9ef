#!/usr/bin/env python3
"""Reads a zip as an outside program would: lists every entry (name, UTF-8
flag, compression, size, SHA-256) as JSON on standard output and extracts the
entries into a folder. Exit status 1 when the archive is not sound."""
import hashlib
import json
import os
import sys
import zipfile


def main() -> int:
    path, out = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad is not None:
            print(json.dumps({"bad": bad}))
            return 1
        entries = []
        for info in archive.infolist():
            data = archive.read(info)
            entries.append({
                "name": info.filename,
                "utf8": bool(info.flag_bits & 0x800),
                "deflated": info.compress_type == zipfile.ZIP_DEFLATED,
                "size": len(data),
                "sha256": hashlib.sha256(data).hexdigest(),
            })
            target = os.path.join(out, info.filename)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        print(json.dumps({"entries": entries}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
