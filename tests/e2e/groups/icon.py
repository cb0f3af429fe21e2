"""Icon: the program's icon on its window, read from the outside and compared with the image
the release ships (app/icon/tallywick.ico, whose 64 x 64 image is app/icon/tallywick.png's).

Tallywick.exe under Wine, at 96 DPI and in a prefix at 144 DPI: icon_client.exe
(tests/e2e/icon_client_win32.cpp) reads the icon sizes the system asks for at the window's DPI
and that its class keeps no icon; xprop reads the X window's _NET_WM_ICON, which Wine makes from
the big and small icons the program set (WM_SETICON; a WM_GETICON from another process does not
reach the window under Wine 8, and tests/platform/window_test.cpp reads them in the window's own
process): they must be the .ico's images of those sizes. The native tallywick: its
_NET_WM_ICON must be the 64 x 64 image, the PNG's pixels."""
import json
import os
import re
import struct
import subprocess
import zlib

import e2e_support as e2e

NEEDS = ("display", lambda: None if e2e.is_native(e2e.EXE) else e2e.need_icon_client())

ICON_DIR = os.path.join(e2e.HERE, "..", "..", "app", "icon")


def ico_images():
    """{side: [0xAARRGGBB words, rows top-down]} of the .ico's 32-bit images, read here
    independently of the program's reader."""
    with open(os.path.join(ICON_DIR, "tallywick.ico"), "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1), "not an icon file"
    images = {}
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        header_size, w, h, planes, bitcount, compression = struct.unpack_from("<IiiHHI", data, offset)
        assert (bitcount, compression, h) == (32, 0, 2 * w), f"image {i} is not a 32-bit bitmap"
        rows = [list(struct.unpack_from(f"<{w}I", data, offset + header_size + 4 * w * y)) for y in range(w)]
        images[w] = [p for row in reversed(rows) for p in row]
    return images


def png_pixels():
    """The PNG's pixels as 0xAARRGGBB words (8-bit RGBA, every row filter PNG has)."""
    with open(os.path.join(ICON_DIR, "tallywick.png"), "rb") as f:
        data = f.read()
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert (depth, colour) == (8, 6), "not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, out, previous = zlib.decompress(idat), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = bytes(line)
        out += [line[i + 3] << 24 | line[i] << 16 | line[i + 1] << 8 | line[i + 2] for i in range(0, stride, 4)]
    return width, out


def net_wm_icons(wid):
    """{side: [0xAARRGGBB words]} of the X window's _NET_WM_ICON, read with xprop."""
    out = subprocess.run(["xprop", "-id", wid, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20).stdout.decode()
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])] if "=" in out else []
    icons = {}
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        assert width == height and len(numbers) >= 2 + width * height, f"_NET_WM_ICON: {out[:200]}"
        icons[width] = numbers[2:2 + width * height]
        numbers = numbers[2 + width * height:]
    return icons


class Icon(e2e.Case):
    def test_release_images_agree(self):
        """The .ico holds the sizes Windows asks for at 100 % to 200 %; its 64 x 64 image is the PNG."""
        images = ico_images()
        self.assertTrue({16, 20, 24, 32, 40, 48, 64} <= set(images), sorted(images))
        width, pixels = png_pixels()
        self.assertEqual(width, 64)
        self.assertEqual(images[64], pixels, "the .ico's 64 x 64 image is not the PNG's")

    def icon_client(self, env=None):
        result = subprocess.run(["wine", e2e.ICON_CLIENT], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                timeout=60, env=env)
        lines = [json.loads(line) for line in result.stdout.decode().splitlines() if line.startswith("{")]
        self.assertEqual(result.returncode, 0, lines)
        return lines[0]

    def check_windows(self, dpi, env=None):
        folder = os.path.join(self.folder, str(dpi))
        os.mkdir(folder)
        app = e2e.App(folder, env=env, separator_row=e2e.SCALED[dpi]["band"])
        self.apps.append(app)
        app.start()
        asked = self.icon_client(env)
        self.assertEqual(asked["dpi"], dpi)
        self.assertFalse(asked["class_big"] or asked["class_small"], "the window class has an icon")
        images = ico_images()
        shown = net_wm_icons(app.wid)
        sides = [asked["metric_big"], asked["metric_small"]]
        self.assertEqual(sorted(shown), sorted(sides), f"the window's icon sizes at {dpi} DPI")
        for side in sides:
            self.assertEqual(shown[side], images[side], f"the {side} x {side} icon at {dpi} DPI is not the .ico's")
        self.assertEqual(app.close(), 0)

    def test_window_icons(self):
        if e2e.is_native(e2e.EXE):
            folder = os.path.join(self.folder, "native")
            os.mkdir(folder)
            app = e2e.App(folder)
            self.apps.append(app)
            app.start()
            width, pixels = png_pixels()
            shown = net_wm_icons(app.wid)
            self.assertEqual(sorted(shown), [width], "the window icon's size")
            self.assertEqual(shown[width], pixels, "the window icon is not the release's image")
            self.assertEqual(app.close(), 0)
            return
        self.check_windows(96)
        env = e2e.make_prefix(144)
        try:
            self.check_windows(144, env)
        finally:
            e2e.drop_prefix(env)
