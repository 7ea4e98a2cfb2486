#!/usr/bin/env python3
"""The extension's part of a package built with the extension's private key, under the
package's root folder: the signed CRX3 declares the key's ID, Google Chrome's preference file
names it, and the unpacked folder, which Chromium and Firefox ESR load, has the same ID.
Usage: signed_extension_check.py ROOT EXTENSION_ID
"""

import json
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import extension_session as session  # noqa: E402
from browser_test import TestFailure, require, say  # noqa: E402

SHARE = "/usr/share/lumensnap-helper"


def crx_id(path):
    """The ID a CRX3 file declares in its signed header (field 10000, crx_id)."""
    with open(path, "rb") as f:
        data = f.read()
    require(data[:4] == b"Cr24" and struct.unpack("<I", data[4:8])[0] == 3, f"{path} is no CRX3")
    header = data[12:12 + struct.unpack("<I", data[8:12])[0]]
    signed = header[header.index(b"\x82\xf1\x04") + 3:]
    signed = signed[1:1 + signed[0]]
    require(signed[:2] == b"\x0a\x10", f"{path}: unexpected signed header")
    return "".join(chr(ord("a") + int(c, 16)) for c in signed[2:18].hex())


def check(root, identifier):
    with open(f"{root}/usr/share/google-chrome/extensions/{identifier}.json") as f:
        preference = json.load(f)
    require(preference == {"external_crx": f"{SHARE}/lumensnap.crx",
                           "external_version": "1.0.0"}, f"Chrome's preference: {preference}")
    require(crx_id(root + preference["external_crx"]) == identifier, "the CRX has another ID")
    require(session.extension_identity(f"{root}{SHARE}/extension")[0] == identifier,
            "the shipped folder has another ID")
    require(os.readlink(f"{root}/usr/share/chromium/extensions/lumensnap") ==
            "../../lumensnap-helper/extension", "Chromium's link does not name the folder")
    say(f"the signed CRX, Chrome's preference file and the folder all say {identifier}")


def main():
    try:
        check(sys.argv[1], sys.argv[2])
        return 0
    except (TestFailure, OSError, KeyError) as failure:
        say(f"FAIL: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
