"""DamagedFont: a damaged font.otf gives way to the compiled-in font."""
import os
import re
import struct

import e2e_support as e2e
from e2e_support import App, Case, LINE_HEIGHT, RESULT_TOP

NEEDS = ("display",)


def cff_index_end(data, at):
    """Where the CFF INDEX at 'at' ends, and its objects."""
    count = struct.unpack(">H", data[at:at + 2])[0]
    if count == 0:
        return at + 2, []
    size = data[at + 2]
    offsets = [int.from_bytes(data[at + 3 + k * size:at + 3 + (k + 1) * size], "big") for k in range(count + 1)]
    base = at + 3 + (count + 1) * size - 1
    return base + offsets[-1], [(base + offsets[k], base + offsets[k + 1]) for k in range(count)]


def damaged_fonts(font):
    """font.otf (the CFF font beside the exe) damaged in two ways: its CharStrings placed 256 MB
    past the CFF table (the font parser reads there unchecked: the program used to die at
    start-up), and a table directory claiming 4,096 tables."""
    data = bytearray(font)
    tables = struct.unpack(">H", data[4:6])[0]
    far = bytearray(data)
    for i in range(tables):
        record = 12 + 16 * i
        if data[record:record + 4] == b"CFF ":
            cff = struct.unpack(">I", data[record + 8:record + 12])[0]
            names_end, _ = cff_index_end(data, cff + data[cff + 2])
            _, (top,) = cff_index_end(data, names_end)
            match = re.search(b"\x1d(....)\x11", bytes(data[top[0]:top[1]]), re.S)
            at = top[0] + match.start(1)
            far[at:at + 4] = struct.pack(">I", 0x10000000)
    directory = bytearray(data)
    directory[4:6] = b"\x10\x00"
    return {"cff-charstrings": bytes(far), "directory": bytes(directory)}


class DamagedFont(Case):
    def test_damaged_font_file_starts_with_the_compiled_in_font(self):
        # The result line as the compiled-in font draws it, from a run without font.otf.
        reference = self.launch(font=False)
        want = [reference.wait_frame().row(y) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)]
        self.assertEqual(reference.close(), 0)
        with open(e2e.FONT, "rb") as f:
            fonts = damaged_fonts(f.read())
        for name, data in fonts.items():
            folder = os.path.join(self.folder, name)
            os.mkdir(folder)
            with open(os.path.join(folder, "font.otf"), "wb") as f:
                f.write(data)
            app = App(folder, font=False)
            self.apps.append(app)
            app.start()
            screen = app.wait_frame()
            got = [screen.row(y) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)]
            self.assertEqual(got, want, "%s: the result line is not drawn with the compiled-in font" % name)
            app.type("2*21")
            app.key("Tab")
            self.assertEqual(app.wait_text("42"), "42", name)
            self.assertEqual(app.close(), 0, name)
            app.output.close()
            with open(os.path.join(folder, "stdout.txt"), "rb") as f:
                self.assertIn(b"font refused", f.read(), name)
