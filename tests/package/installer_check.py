#!/usr/bin/env python3
"""The Windows installer under Wine, as a user meets it: a silent install into
%LOCALAPPDATA%\\Programs\\Tallywick, the Installed apps entry and the Start menu shortcut, the
installed program started from the shortcut and through a symbolic link elsewhere (keeping its
state in its own folder, also from an empty state file as Scoop's pre-install step leaves it),
an upgrade in place that keeps remember.state and a user's font.otf (and fails without a change
while the program runs), and a silent uninstall that removes what the installer put there (and
only that).

Usage: installer_check.py SETUP_EXE ZIP
Needs DISPLAY (no window manager), WINEPREFIX, wine, xdotool and xclip. It installs into that
prefix's user profile and leaves nothing behind there.
"""
import os
import pwd
import shutil
import struct
import subprocess
import sys
import time
import zipfile

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallywick"
TITLE = "^Tallywick  \\|  0\\.9$"
USER_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

prefix = os.environ["WINEPREFIX"]
user = pwd.getpwuid(os.getuid()).pw_name
install_dir = f"{prefix}/drive_c/users/{user}/AppData/Local/Programs/Tallywick"
install_win = f"C:\\users\\{user}\\AppData\\Local\\Programs\\Tallywick"
programs = f"{prefix}/drive_c/users/{user}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
shortcut = f"{programs}/Tallywick.lnk"
shortcut_win = f"C:\\users\\{user}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tallywick.lnk"
link_dir = f"{prefix}/drive_c/tallywick-link-check"
state_file = f"{install_dir}/remember.state"


def wait_for(what, predicate, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run(*cmd, timeout=120, input_bytes=None):
    result = subprocess.run(cmd, input=input_bytes, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            timeout=timeout)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", "")


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def registry_entry():
    """The Uninstall entry's values as {name: text}; None when the key is missing."""
    code, out = run("wine", "reg", "query", KEY)
    if code != 0:
        return None
    values = {}
    for line in out.splitlines():
        parts = line.strip().split("    ")
        if len(parts) >= 3 and parts[1].startswith("REG_"):
            values[parts[0]] = "    ".join(parts[2:])
    return values


def remove_leftovers():
    shutil.rmtree(install_dir, ignore_errors=True)
    shutil.rmtree(link_dir, ignore_errors=True)
    if os.path.exists(shortcut):
        os.remove(shortcut)
    run("wine", "reg", "delete", KEY, "/f")


def install(setup):
    code, _ = run("wine", setup, "/S")
    expect(code == 0, f"the silent install ended with {code}")


def uninstall():
    code, _ = run("wine", f"{install_win}\\uninstall.exe", "/S")
    expect(code == 0, f"the silent uninstall ended with {code}")
    # NOTE: the uninstaller copies itself elsewhere, starts that copy and returns at once.
    wait_for("the uninstaller to finish",
             lambda: registry_entry() is None and not os.path.exists(f"{install_dir}/uninstall.exe"))


#~ The program's window, driven as in the end-to-end tests.

def clipboard_text():
    code, out = run("xclip", "-o", "-selection", "clipboard", timeout=20)
    return out if code == 0 else None


def offer_clipboard(text):
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("xclip to own the clipboard", lambda: clipboard_text() == text, timeout=10)


def window():
    code, out = run("xdotool", "search", "--onlyvisible", "--name", TITLE)
    ids = out.split()
    return ids[-1] if code == 0 and ids else None


def key(*keys):
    run("xdotool", "key", "--delay", "40", *keys)


def focused_text(wid, timeout=30):
    """Ctrl+A, Ctrl+C in the focused field, read back (sent again until the window has the keys)."""
    sentinel = f"(before the copy {time.monotonic()})"
    offer_clipboard(sentinel)
    deadline = time.monotonic() + timeout
    while True:
        run("xdotool", "windowfocus", "--sync", wid)
        key("ctrl+a", "ctrl+c")
        end = time.monotonic() + 3
        while time.monotonic() < end:
            text = clipboard_text()
            if text not in (None, sentinel):
                return text
            time.sleep(0.05)
        expect(time.monotonic() < deadline, "the window never took the keys")


def started(start):
    """Starts the program with start(), waits for its window and a first answer to keys."""
    expect(window() is None, "a Tallywick window is open already")
    process = start()
    wid = wait_for("the window", window, timeout=60)
    expect(focused_text(wid) == "100/(40+7)", "the expression field does not start with 100/(40+7)")
    return process, wid


def close(wid, process=None):
    run("xdotool", "windowfocus", "--sync", wid)
    key("alt+F4")
    wait_for("the window to close", lambda: window() is None)
    if process:
        expect(process.wait(timeout=30) == 0, "the program did not end with status 0")


def set_precision(wid, digit):
    """Types digit as the precision and waits until remember.state in the install folder has it."""
    key("Tab", "Tab")
    run("xdotool", "type", "--delay", "40", "--", str(digit))

    def saved():
        data = read(state_file) if os.path.exists(state_file) else b""
        return len(data) == 24 and struct.unpack("<6i", data) or None
    record = wait_for(f"remember.state with precision {digit}",
                      lambda: (lambda r: r if r and r[5] == digit else None)(saved()))
    expect(record[0] == 1 and record[3] > 0 and record[4] > 0, f"remember.state holds {record}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: installer_check.py SETUP_EXE ZIP")
    setup, archive = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(archive) as z:
        shipped = {name.split("/", 1)[1]: z.read(name) for name in z.namelist()
                   if not name.endswith("/") and "/" in name}
    remove_leftovers()

    #~ A silent install: the files, the entry, the shortcut.
    install(setup)
    for name, data in shipped.items():
        path = f"{install_dir}/{name}"
        expect(os.path.isfile(path) and read(path) == data, f"{name} is not installed as shipped")
    expect(os.path.isfile(f"{install_dir}/uninstall.exe"), "no uninstall.exe")
    entry = registry_entry()
    expect(entry is not None, f"no {KEY}")
    wanted = {
        "DisplayName": "Tallywick",
        "DisplayVersion": "0.9",
        "Publisher": "Tallywick developers",
        "DisplayIcon": f"{install_win}\\Tallywick.exe,0",
        "InstallLocation": install_win,
        "UninstallString": f'"{install_win}\\uninstall.exe"',
        "QuietUninstallString": f'"{install_win}\\uninstall.exe" /S',
        "NoModify": "0x1",
        "NoRepair": "0x1",
    }
    for name, value in wanted.items():
        expect(entry.get(name) == value, f"{name} is {entry.get(name)!r}, not {value!r}")
    size_kb = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(install_dir) for f in fs) / 1024
    estimated = int(entry.get("EstimatedSize", "0"), 16)
    expect(abs(estimated - size_kb) <= 8, f"EstimatedSize {estimated} KB for {size_kb:.0f} KB of files")
    expect(os.path.isfile(shortcut), "no Start menu shortcut")
    target = f"{install_win}\\Tallywick.exe"
    link = read(shortcut).lower()
    expect(target.lower().encode() in link or target.lower().encode("utf-16-le") in link,
           "the shortcut does not point at the installed Tallywick.exe")
    print("installer_check: silent install, Installed apps entry and Start menu shortcut")

    #~ Started from the shortcut, with an empty remember.state as Scoop's pre-install step
    # leaves it: the state is written in the install folder.
    with open(state_file, "wb"):
        pass
    process, wid = started(lambda: subprocess.Popen(["wine", "start", shortcut_win],
                                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    process.wait(timeout=60)
    set_precision(wid, 7)
    close(wid)

    #~ Started through a symbolic link in another folder (as winget's portable installs do):
    # the state is still the install folder's.
    os.makedirs(link_dir)
    os.symlink(f"{install_dir}/Tallywick.exe", f"{link_dir}/tallywick.exe")
    process, wid = started(lambda: subprocess.Popen(["wine", "C:\\tallywick-link-check\\tallywick.exe"],
                                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    set_precision(wid, 9)
    close(wid, process)
    expect(not os.path.exists(f"{link_dir}/remember.state"), "remember.state was written beside the link")
    shutil.rmtree(link_dir)
    print("installer_check: the installed program keeps its state in its folder, also started through a link")

    #~ An upgrade in place: the program's files again, the state and a user's font kept.
    state = read(state_file)
    shutil.copy(USER_FONT, f"{install_dir}/font.otf")
    with open(f"{install_dir}/README.md", "wb") as f:
        f.write(b"an older README\n")
    os.remove(f"{install_dir}/tallywick-eval.exe")
    install(setup)
    for name in ("README.md", "tallywick-eval.exe", "Tallywick.exe"):
        expect(read(f"{install_dir}/{name}") == shipped[name], f"the upgrade did not install {name}")
    expect(read(state_file) == state, "the upgrade changed remember.state")
    expect(read(f"{install_dir}/font.otf") == read(USER_FONT), "the upgrade replaced the user's font.otf")
    # The same entry, its size now counting the user's font.
    after = registry_entry() or {}
    expect({k: v for k, v in after.items() if k != "EstimatedSize"} == {k: v for k, v in entry.items() if k != "EstimatedSize"},
           f"the upgrade changed the Installed apps entry: {after}")
    code, out = run("wine", "reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s")
    expect(out.count("    DisplayName    REG_SZ    Tallywick\n") == 1, "not exactly one Tallywick entry")
    # The upgraded program reads the state it kept: the precision field shows 9.
    process, wid = started(lambda: subprocess.Popen(["wine", "start", shortcut_win],
                                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    process.wait(timeout=60)
    key("Tab", "Tab")
    expect(focused_text(wid) == "9", "the upgraded program does not show the kept precision")
    # While it runs its exe cannot be replaced or deleted: a silent upgrade and a silent
    # uninstall fail with exit code 2 and change nothing (the uninstaller run in place, with
    # _?=, so that its own exit code comes back).
    with open(f"{install_dir}/README.md", "wb") as f:
        f.write(b"an older README\n")
    code, _ = run("wine", setup, "/S")
    expect(code == 2, f"a silent upgrade over the running program ended with {code}, not 2")
    expect(read(f"{install_dir}/README.md") == b"an older README\n", "the failed upgrade changed files")
    code, _ = run("wine", f"{install_win}\\uninstall.exe", "/S", f"_?={install_win}")
    expect(code == 2, f"a silent uninstall of the running program ended with {code}, not 2")
    expect(registry_entry() is not None and os.path.exists(f"{install_dir}/Tallywick.exe") and
           os.path.exists(shortcut), "the failed uninstall removed something")
    close(wid)
    install(setup)
    expect(read(f"{install_dir}/README.md") == shipped["README.md"], "the upgrade after closing did not install")
    print("installer_check: an upgrade in place keeps remember.state and the user's font.otf;"
          " while the program runs, upgrade and uninstall fail and change nothing")

    #~ A silent uninstall removes the program, its state, the shortcut and the entry, and
    # leaves the user's font (not the installer's) in place.
    uninstall()
    left = sorted(os.listdir(install_dir)) if os.path.isdir(install_dir) else []
    expect(left == ["font.otf"], f"after the uninstall the folder holds {left}")
    expect(not os.path.exists(shortcut), "the uninstall left the shortcut")
    shutil.rmtree(install_dir)
    # With the installed font, nothing at all is left.
    install(setup)
    uninstall()
    expect(not os.path.exists(install_dir), "the uninstall left the install folder")
    expect(not os.path.exists(shortcut), "the uninstall left the shortcut")
    print("installer_check: a silent uninstall removes what the installer put there")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as failure:
        print(f"installer_check: FAILED: {failure}")
        sys.exit(1)
    finally:
        remove_leftovers()
