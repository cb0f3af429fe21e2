"""Resources: the exe's icon, version information and manifest (no display needed)."""
import os
import struct
import unittest

import e2e_support as e2e
from e2e_support import pe_resources

NEEDS = ()


class Resources(unittest.TestCase):
    """The exe's icon, version information and manifest (no display needed)."""

    def test_icon_version_and_manifest(self):
        found = pe_resources(e2e.EXE)
        icons = [data for (kind, _), datas in found.items() if kind == 3 for data in datas]
        # The images of the release's .ico, byte for byte: 32-bit bitmaps, one a size.
        with open(os.path.join(e2e.HERE, "..", "..", "app", "icon", "tallywick.ico"), "rb") as f:
            ico = f.read()
        entries = [struct.unpack_from("<II", ico, 6 + 16 * i + 8) for i in range(struct.unpack_from("<H", ico, 4)[0])]
        self.assertEqual(sorted(icons), sorted(ico[offset:offset + size] for size, offset in entries))
        for data in icons:
            side, height, _, bits = struct.unpack_from("<iiHH", data, 4)
            self.assertEqual((height, bits), (2 * side, 32), "an icon image that is no 32-bit bitmap")
        self.assertGreaterEqual(len(icons), 2)
        self.assertIn((14, 1), found)    # the icon group
        manifest = found[(24, 1)][0].decode("utf-8")
        self.assertIn('level="asInvoker"', manifest)
        self.assertGreaterEqual(manifest.count("<supportedOS "), 1)
        # Per-monitor DPI aware, V2 where the system knows it, as the newer and older
        # systems each read it.
        self.assertRegex(manifest, r"<dpiAwareness [^>]*>PerMonitorV2, PerMonitor</dpiAwareness>")
        self.assertRegex(manifest, r"<dpiAware [^>]*>true/pm</dpiAware>")
        version = found[(16, 1)][0]
        fixed = version.index(struct.pack("<I", 0xFEEF04BD))
        self.assertEqual(struct.unpack_from("<II", version, fixed + 8), (9, 0))   # 0.9.0.0
        for key, value in (("ProductName", "Tallywick"), ("ProductVersion", "0.9"),
                           ("OriginalFilename", "Tallywick.exe")):
            self.assertIn(key.encode("utf-16-le"), version)
            self.assertIn((value + "\0").encode("utf-16-le"), version)
