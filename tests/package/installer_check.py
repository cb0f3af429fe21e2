#!/usr/bin/env python3
"""The Windows installer under Wine, as a user and as winget meet it: a per-machine request
refused (exit code 3, nothing installed), a silent install into
%LOCALAPPDATA%\\Programs\\Tallywick, the Installed apps entry (found by the winget manifest's
ProductCode) and the Start menu shortcut, the installed program started from the shortcut and
through a symbolic link elsewhere (keeping its state in its own folder, also from an empty state
file as Scoop's pre-install step leaves it), an upgrade in place that keeps remember.state, a
user's font.otf and a note of the user's among the installed pages (and fails without a change
while the program runs), an upgrade from a previous build that shipped another font (updated when unchanged, kept when the user replaced it), and
the registered quiet uninstall command run as winget runs it: exit code 2 and nothing removed
while the program runs, 0 once everything it installed is gone (the uninstaller too, at the
moment it returns), leaving only the user's own files.

Usage: installer_check.py SETUP_EXE ZIP RUN_COMMAND_EXE
Needs DISPLAY (no window manager), WINEPREFIX, wine, makensis, xdotool and xclip. It installs
into that prefix's user profile and leaves nothing behind there; the previous build is made in
build/release-check.
"""
import os
import pwd
import shutil
import struct
import hashlib
import subprocess
import sys
import time
import zipfile

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY = None   # UNINSTALL\ the winget manifest's ProductCode, set in main()
PREVIOUS_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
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
    if KEY:
        run("wine", "reg", "delete", KEY, "/f")


def install(setup):
    code, _ = run("wine", setup, "/S")
    expect(code == 0, f"the silent install ended with {code}")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def uninstall_command(switches):
    copy = "%TEMP%\\Tallywick-uninstall.exe"
    return (f'"C:\\windows\\system32\\cmd.exe" /d /s /c "copy /b /y "{install_win}\\uninstall.exe" "{copy}" >nul'
            f' && "{copy}" {switches}_?={install_win}"')


def quiet_uninstall(run_command):
    """Runs the entry's QuietUninstallString as winget does (the whole line to CreateProcess)
    and returns its exit code and standard output."""
    entry = registry_entry()
    expect(entry is not None and entry.get("QuietUninstallString"), "no QuietUninstallString")
    return run("wine", run_command, input_bytes=entry["QuietUninstallString"].encode() + b"\n")


def uninstall(run_command):
    """The quiet uninstall, ending with 0: by then the entry and the uninstaller are gone."""
    code, out = quiet_uninstall(run_command)
    expect(code == 0, f"the quiet uninstall ended with {code}: {out}")
    expect(registry_entry() is None, "the entry is still there when the uninstall returned")
    expect(not os.path.exists(f"{install_dir}/uninstall.exe"), "uninstall.exe is still there when the uninstall returned")
    return out


def installed_state():
    """Every file under the install folder with its bytes, the entry and whether the shortcut is there."""
    files = {}
    for folder, _, names in os.walk(install_dir):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, install_dir)] = read(path)
    return files, registry_entry(), os.path.exists(shortcut)


def build_previous(zip_contents, work, setup_name):
    """The installer of a previous release: the same files, version 0.8, another font."""
    stage = os.path.join(work, "previous", "Tallywick-0.8")
    shutil.rmtree(os.path.dirname(stage), ignore_errors=True)
    for name, data in zip_contents.items():
        os.makedirs(os.path.dirname(os.path.join(stage, name)), exist_ok=True)
        with open(os.path.join(stage, name), "wb") as f:
            f.write(data)
    shutil.copy(PREVIOUS_FONT, os.path.join(stage, "font.otf"))
    setup = os.path.join(work, "previous", setup_name)
    result = subprocess.run(["makensis", "-V2", "-DVERSION=0.8", f"-DSTAGE={stage}",
                             f"-DICON={ROOT}/app/icon/tallywick.ico", f"-DOUTFILE={setup}",
                             f"{ROOT}/app/tallywick.nsi"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    expect(result.returncode == 0, f"makensis failed on the previous build: {result.stdout.decode()[-400:]}")
    return setup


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
    global KEY
    if len(sys.argv) != 4:
        sys.exit("usage: installer_check.py SETUP_EXE ZIP RUN_COMMAND_EXE")
    setup, archive, run_command = sys.argv[1], sys.argv[2], sys.argv[3]
    with zipfile.ZipFile(archive) as z:
        shipped = {name.split("/", 1)[1]: z.read(name) for name in z.namelist()
                   if not name.endswith("/") and "/" in name}
    # winget finds the install by the installer manifest's ProductCode: the entry's key name.
    dist = os.path.dirname(os.path.abspath(setup))
    with open(f"{dist}/winget/Tallywick.Tallywick/0.9/Tallywick.Tallywick.installer.yaml", encoding="utf-8") as f:
        manifest = yaml.safe_load(f)
    nullsoft = [i for i in manifest["Installers"] if i.get("InstallerType") == "nullsoft"][0]
    KEY = f"{UNINSTALL}\\{nullsoft['ProductCode']}"
    work = os.path.join(ROOT, "build", "release-check")
    os.makedirs(work, exist_ok=True)
    remove_leftovers()

    #~ A per-machine request is refused: exit code 3, a message, nothing installed.
    for switch in ("/AllUsers", "/ALLUSERS=1", "/allusers"):
        code, out = run("wine", setup, "/S", switch)
        expect(code == 3, f"setup /S {switch} ended with {code}, not 3")
        expect("for the current user only" in out, f"setup /S {switch} said {out!r}")
        expect(not os.path.exists(install_dir) and registry_entry() is None and not os.path.exists(shortcut),
               f"setup /S {switch} installed something")
    print("installer_check: a per-machine request is refused with exit code 3 and changes nothing")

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
        # The uninstaller copied out of the folder and run from there in place of it.
        "UninstallString": uninstall_command(""),
        "QuietUninstallString": uninstall_command("/S "),
        "FontSha256": sha256(shipped["font.otf"]),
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
    history = b"# a history\n50\t6*7\t42\n"
    with open(f"{install_dir}/history.txt", "wb") as f:
        f.write(history)
    shutil.copy(USER_FONT, f"{install_dir}/font.otf")
    with open(f"{install_dir}/README.md", "wb") as f:
        f.write(b"an older README\n")
    os.remove(f"{install_dir}/tallywick-eval.exe")
    # A note of the user's among the installed pages, and one page gone.
    with open(f"{install_dir}/docs/my notes.txt", "wb") as f:
        f.write(b"mine\n")
    os.remove(f"{install_dir}/docs/manual.md")
    install(setup)
    for name in ("README.md", "docs/manual.md", "tallywick-eval.exe", "Tallywick.exe"):
        expect(read(f"{install_dir}/{name}") == shipped[name], f"the upgrade did not install {name}")
    expect(read(state_file) == state, "the upgrade changed remember.state")
    expect(read(f"{install_dir}/history.txt") == history, "the upgrade changed history.txt")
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
    # While it runs its exe cannot be replaced or deleted: a silent upgrade and the quiet
    # uninstall fail with exit code 2 and change nothing (also a per-machine uninstall request,
    # with 3).
    with open(f"{install_dir}/README.md", "wb") as f:
        f.write(b"an older README\n")
    code, _ = run("wine", setup, "/S")
    expect(code == 2, f"a silent upgrade over the running program ended with {code}, not 2")
    expect(read(f"{install_dir}/README.md") == b"an older README\n", "the failed upgrade changed files")
    before = installed_state()
    code, out = quiet_uninstall(run_command)
    expect(code == 2, f"the quiet uninstall of the running program ended with {code}, not 2")
    expect("Tallywick is running" in out, f"the refused uninstall said {out!r}")
    expect(installed_state() == before, "the refused uninstall removed something")
    code, out = run("wine", f"{install_win}\\uninstall.exe", "/S", "/AllUsers", f"_?={install_win}")
    expect(code == 3 and installed_state() == before, f"a per-machine uninstall ended with {code} or changed files")
    close(wid)
    # Run in place (its own file in use), the uninstaller refuses too: it could not remove itself.
    code, out = run("wine", f"{install_win}\\uninstall.exe", "/S", f"_?={install_win}")
    expect(code == 2 and installed_state() == before, f"the uninstaller run in place ended with {code} or changed files")
    install(setup)
    expect(read(f"{install_dir}/README.md") == shipped["README.md"], "the upgrade after closing did not install")
    print("installer_check: an upgrade in place keeps remember.state, history.txt and the user's font.otf;"
          " while the program runs, upgrade and uninstall fail with exit code 2 and change nothing")

    #~ The quiet uninstall removes the program, its state and history, the shortcut, the entry and itself
    # before it returns 0, and leaves the user's font (not the installer's) in place, saying so.
    out = uninstall(run_command)
    left = sorted(os.path.relpath(os.path.join(d, f), install_dir) for d, _, fs in os.walk(install_dir) for f in fs)
    expect(left == ["docs/my notes.txt", "font.otf"], f"after the uninstall the folder holds {left}")
    expect(read(f"{install_dir}/font.otf") == read(USER_FONT), "the uninstall changed the user's font")
    expect("Kept your own files" in out and "font.otf" in out and "docs" in out,
           f"the uninstall did not say what it kept: {out!r}")
    expect(not os.path.exists(shortcut), "the uninstall left the shortcut")
    shutil.rmtree(install_dir)
    # With the installed font, nothing at all is left.
    install(setup)
    uninstall(run_command)
    expect(not os.path.exists(install_dir), "the uninstall left the install folder")
    expect(not os.path.exists(shortcut), "the uninstall left the shortcut")
    print("installer_check: the quiet uninstall returns 0 once everything it installed is gone, the user's files kept")

    #~ An upgrade from a previous build that shipped another font: the font it installed is
    # replaced, one the user put there instead is kept (and the next uninstall keeps it).
    previous = build_previous(shipped, work, "Tallywick-0.8-setup.exe")
    install(previous)
    expect(read(f"{install_dir}/font.otf") == read(PREVIOUS_FONT), "the previous build did not install its font")
    expect((registry_entry() or {}).get("DisplayVersion") == "0.8", "the previous build's entry is not 0.8")
    install(setup)
    expect(read(f"{install_dir}/font.otf") == shipped["font.otf"], "the upgrade kept the previous release's font")
    expect((registry_entry() or {}).get("FontSha256") == sha256(shipped["font.otf"]), "the upgrade did not record its font")
    uninstall(run_command)
    install(previous)
    shutil.copy(USER_FONT, f"{install_dir}/font.otf")
    install(setup)
    expect(read(f"{install_dir}/font.otf") == read(USER_FONT), "the upgrade replaced the user's font")
    expect(read(f"{install_dir}/Tallywick.exe") == shipped["Tallywick.exe"], "the upgrade did not install the program")
    uninstall(run_command)
    expect(sorted(os.listdir(install_dir)) == ["font.otf"], "the uninstall after the upgrade did not keep only the user's font")
    shutil.rmtree(install_dir)
    print("installer_check: an upgrade from a build with another font updates the font it installed and keeps the user's")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as failure:
        print(f"installer_check: FAILED: {failure}")
        sys.exit(1)
    finally:
        remove_leftovers()
