#!/usr/bin/env python3
"""Writes the winget manifest set and the Scoop manifest for the release files in DIST.

Usage: scripts/manifests.py DIST VERSION

The hashes are those of DIST/Tallywick-VERSION-setup.exe and DIST/Tallywick-VERSION-win64.zip;
the URLs are where a release of VERSION is published. Output: DIST/winget/Tallywick.Tallywick/
VERSION/ (the version, defaultLocale and installer files) and DIST/scoop/tallywick.json.
"""
import hashlib
import json
import os
import sys

IDENTIFIER = "Tallywick.Tallywick"
PUBLISHER = "Tallywick developers"
HOMEPAGE = "https://tallywick.org/"
DOWNLOADS = "https://github.com/tallywick/tallywick/releases/download/v{version}/"
# The terms in LICENSE, as an SPDX expression (the AppStream file and debian/copyright say the
# same), and where they are published.
LICENSE = "LicenseRef-proprietary AND OFL-1.1"
LICENSE_URL = "https://tallywick.org/LICENSE"
# The installer's Installed apps entry: its key's name under ...\CurrentVersion\Uninstall.
PRODUCT_CODE = "Tallywick"
MANIFEST_VERSION = "1.10.0"
LOCALE = "en-US"
SHORT_DESCRIPTION = "Exact decimal calculator driven by the keyboard"
DESCRIPTION = (
    "Tallywick is a small calculator with one window and three lines: the expression you type, "
    "its result and the precision. Every keystroke evaluates the expression again with exact "
    "decimal arithmetic on numbers of any length, without floating point. It comes with "
    "tallywick-eval, the same engine on the command line."
)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def yaml_text(schema, fields):
    """fields: (key, value) pairs; values are strings, numbers, lists of strings, or lists of
    (key, value) lists (one mapping each). Strings are always quoted, so none reads as a number."""
    def scalar(value):
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, int):
            return str(value)
        return json.dumps(value, ensure_ascii=False)

    def emit(pairs, indent):
        lines = []
        for key, value in pairs:
            pad = " " * indent
            if isinstance(value, list):
                lines.append(f"{pad}{key}:")
                for item in value:
                    if isinstance(item, list):
                        inner = emit(item, indent + 2)
                        inner[0] = pad + "- " + inner[0][indent + 2:]
                        lines += inner
                    else:
                        lines.append(f"{pad}- {scalar(item)}")
            else:
                lines.append(f"{pad}{key}: {scalar(value)}")
        return lines

    header = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{schema}.{MANIFEST_VERSION}.schema.json"
    return "\n".join([header, ""] + emit(fields, 0)) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: scripts/manifests.py DIST VERSION")
    dist, version = sys.argv[1], sys.argv[2]
    setup = f"Tallywick-{version}-setup.exe"
    archive = f"Tallywick-{version}-win64.zip"
    base = DOWNLOADS.format(version=version)
    setup_hash = sha256_of(os.path.join(dist, setup))
    archive_hash = sha256_of(os.path.join(dist, archive))

    folder = os.path.join(dist, "winget", IDENTIFIER, version)
    os.makedirs(folder, exist_ok=True)
    common = [("PackageIdentifier", IDENTIFIER), ("PackageVersion", version)]
    files = {
        f"{IDENTIFIER}.yaml": yaml_text("version", common + [
            ("DefaultLocale", LOCALE),
            ("ManifestType", "version"),
            ("ManifestVersion", MANIFEST_VERSION),
        ]),
        f"{IDENTIFIER}.locale.{LOCALE}.yaml": yaml_text("defaultLocale", common + [
            ("PackageLocale", LOCALE),
            ("Publisher", PUBLISHER),
            ("PublisherUrl", HOMEPAGE),
            ("PackageName", "Tallywick"),
            ("PackageUrl", HOMEPAGE),
            ("License", LICENSE),
            ("LicenseUrl", LICENSE_URL),
            ("Copyright", "Copyright 2026 Tallywick developers"),
            ("ShortDescription", SHORT_DESCRIPTION),
            ("Description", DESCRIPTION),
            ("Moniker", "tallywick"),
            ("Tags", ["calculator", "decimal", "arbitrary-precision", "math"]),
            ("ManifestType", "defaultLocale"),
            ("ManifestVersion", MANIFEST_VERSION),
        ]),
        f"{IDENTIFIER}.installer.yaml": yaml_text("installer", common + [
            ("InstallerLocale", LOCALE),
            ("MinimumOSVersion", "10.0.0.0"),
            ("Installers", [
                [
                    ("Architecture", "x64"),
                    ("InstallerType", "nullsoft"),
                    ("Scope", "user"),
                    ("InstallerUrl", base + setup),
                    ("InstallerSha256", setup_hash),
                    # Installing over an install upgrades it in place and keeps its state.
                    ("UpgradeBehavior", "install"),
                    ("ProductCode", PRODUCT_CODE),
                    # app/tallywick.nsi's exit codes; both change nothing.
                    ("ExpectedReturnCodes", [
                        [("InstallerReturnCode", 2), ("ReturnResponse", "packageInUse")],
                        [("InstallerReturnCode", 3), ("ReturnResponse", "invalidParameter")],
                    ]),
                    ("AppsAndFeaturesEntries", [[
                        ("DisplayName", "Tallywick"),
                        ("Publisher", PUBLISHER),
                        ("DisplayVersion", version),
                        ("ProductCode", PRODUCT_CODE),
                    ]]),
                ],
                [
                    ("Architecture", "x64"),
                    ("InstallerType", "zip"),
                    ("NestedInstallerType", "portable"),
                    ("NestedInstallerFiles", [
                        [("RelativeFilePath", f"Tallywick-{version}\\Tallywick.exe"),
                         ("PortableCommandAlias", "tallywick")],
                        [("RelativeFilePath", f"Tallywick-{version}\\tallywick-eval.exe"),
                         ("PortableCommandAlias", "tallywick-eval")],
                    ]),
                    ("InstallerUrl", base + archive),
                    ("InstallerSha256", archive_hash),
                ],
            ]),
            ("ManifestType", "installer"),
            ("ManifestVersion", MANIFEST_VERSION),
        ]),
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)

    # Scoop: the zip, its folder as the app's folder. NOTE: Scoop makes a missing persisted
    # file as a folder; pre_install creates remember.state empty first (the program reads an
    # empty state file as none and writes it in place), so it is persisted as a file.
    scoop = {
        "version": version,
        "description": SHORT_DESCRIPTION,
        "homepage": HOMEPAGE,
        "license": {"identifier": LICENSE, "url": LICENSE_URL},
        "architecture": {
            "64bit": {"url": base + archive, "hash": archive_hash.lower()},
        },
        "extract_dir": f"Tallywick-{version}",
        "bin": ["Tallywick.exe", "tallywick-eval.exe"],
        "shortcuts": [["Tallywick.exe", "Tallywick"]],
        "pre_install": [
            "if (!(Test-Path \"$persist_dir\\remember.state\")) { New-Item \"$dir\\remember.state\" -ItemType File | Out-Null }"
        ],
        "persist": ["remember.state", "font.otf"],
    }
    os.makedirs(os.path.join(dist, "scoop"), exist_ok=True)
    with open(os.path.join(dist, "scoop", "tallywick.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(scoop, f, indent=4)
        f.write("\n")


if __name__ == "__main__":
    main()
