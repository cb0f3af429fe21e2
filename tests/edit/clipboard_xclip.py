#!/usr/bin/env python3
"""The system clipboard text (the Win32 twin under Wine, or the X11 twin) against another X
client: text that xclip offers is read through clipboard_get_text (UTF-8, cut at a NUL, nothing
for an image or an empty string), and text put there by clipboard_set_text is read back by
xclip.

Usage: clipboard_xclip.py EMULATOR CLIPBOARD_TOOL   (EMULATOR: wine for the .exe, env for the
native tool; needs DISPLAY, xclip)
Exits 77 (skipped) without a display or xclip. Every wait polls with a time bound.
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

TIMEOUT = 15.0
emulator, tool = sys.argv[1], sys.argv[2]
servers = []   # xclip processes serving the selection; killed by PID at the end


def png_1x1():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


def stop_servers():
    while servers:
        proc = servers.pop()
        if proc.poll() is None:
            proc.kill()
        proc.wait()


def offer(data, target=None):
    """Makes xclip own the CLIPBOARD selection with data (in the foreground: -quiet)."""
    stop_servers()
    command = ["xclip", "-i", "-selection", "clipboard", "-quiet"]
    if target:
        command += ["-t", target]
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    servers.append(proc)
    proc.stdin.write(data)
    proc.stdin.close()


def short(text):
    """text, or its start and length when it is long."""
    if text is None or len(text) <= 80:
        return text
    return f"{text[:40]}... ({len(text)} characters)"


def tool_get():
    out = subprocess.run([emulator, tool, "get"], capture_output=True, timeout=30).stdout
    return out.decode().strip()


def expect(name, want):
    """Polls the tool until it reads want (hex, or "none"); the program sees a change late."""
    deadline = time.monotonic() + TIMEOUT
    got = None
    while time.monotonic() < deadline:
        got = tool_get()
        if got == want:
            print(f"ok   {name}: {short(want)}")
            return True
        time.sleep(0.2)
    print(f"FAIL {name}: want {short(want)}, got {short(got)}")
    return False


def copy_is_read_back(name, data):
    proc = subprocess.Popen([emulator, tool, "set", data.hex().upper()], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    try:
        line = proc.stdout.readline().decode().strip()
        if line != "set":
            print(f"FAIL {name}: the tool said {line!r}")
            return False
        deadline = time.monotonic() + TIMEOUT
        got = None
        while time.monotonic() < deadline:
            try:
                got = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                     capture_output=True, timeout=5).stdout
            except subprocess.TimeoutExpired:
                got = None
            if got == data:
                print(f"ok   {name}: xclip read {data.hex().upper()}")
                return True
            time.sleep(0.2)
        print(f"FAIL {name}: want {data!r}, xclip read {got!r}")
        return False
    finally:
        proc.stdin.close()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


SLOW_OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "slow_owner.py")


def slow_owner_gives_nothing_in_time():
    """An owner that sends its 8 bytes by INCR, one every second: the read gives up (no text)
    long before the owner would be done."""
    offer(b"12")
    started = time.monotonic()
    tool_get()
    baseline = time.monotonic() - started   # the tool's own start (Wine's is slow)
    stop_servers()
    proc = subprocess.Popen(["/usr/bin/python3", SLOW_OWNER, "1+2+3+4+", "1"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    servers.append(proc)
    if proc.stdout.readline().strip() != b"owner":
        print("FAIL slow owner: it did not take the clipboard")
        return False
    started = time.monotonic()
    got = tool_get()
    took = time.monotonic() - started
    # NOTE: one second to give up, the rest of the bound for a loaded machine; the owner
    # alone needs 8 s.
    ok = got == "none" and took < baseline + 3.0
    print(f"{'ok  ' if ok else 'FAIL'} slow owner: {got} after {took:.1f} s (the tool alone {baseline:.1f} s)")
    return ok


def main():
    if not os.environ.get("DISPLAY") or not shutil.which("xclip"):
        print("skipped: needs DISPLAY and xclip")
        return 77
    results = []
    try:
        # Consecutive expectations differ, so a stale clipboard can never pass a step.
        offer(b"caf\xc3\xa9")
        results.append(expect("e-acute offered by xclip", "636166C3A9"))
        offer(b"ab\x00cd")
        results.append(expect("embedded NUL", "6162"))
        offer(png_1x1(), "image/png")
        results.append(expect("image only", "none"))
        # NOTE: no line feed here: Wine turns the LF of X text into CR LF for Windows programs.
        offer(b"1+2\t3")
        results.append(expect("tab", "312B320933"))
        offer(b"")
        results.append(expect("empty text", "none"))
        # Large selections travel in pieces (the INCR protocol); all of them must arrive.
        big = b"1234567+" * 125_000
        offer(big)
        results.append(expect("1 MB in pieces", big.hex().upper()))
        stop_servers()
        results.append(slow_owner_gives_nothing_in_time())
        stop_servers()
        results.append(copy_is_read_back("copy read by xclip", b"3.14 caf\xc3\xa9"))
        results.append(copy_is_read_back("second copy replaces the first", b"12+345"))
    finally:
        stop_servers()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
