#!/usr/bin/env python3
"""Checks the winget manifest set and the Scoop manifest that scripts/package wrote into DIST:
each file against its format's official JSON schema (tests/package/schemas: winget 1.10.0's
version, defaultLocale and installer schemas, Scoop's app manifest schema), the values that
must agree across files (the licence among them, which must be LICENSE's), and that each hash
is the SHA-256 of the file its URL names in DIST.

Usage: tests/package/manifests_check.py DIST VERSION
"""
import glob
import hashlib
import json
import os
import re
import sys
import zipfile

import jsonschema
import yaml

failures = []
SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def schema_errors(data, schema_file):
    """The messages of every place where data breaks the schema in schema_file."""
    with open(os.path.join(SCHEMAS, schema_file), encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    return [f"{'/'.join(str(p) for p in e.absolute_path) or '(top)'}: {e.message}"
            for e in validator.iter_errors(data)]


def license_expression():
    """The SPDX expression LICENSE states."""
    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("SPDX-License-Identifier:"):
                return line.split(":", 1)[1].strip()
    return None


def check(condition, message):
    if not condition:
        failures.append(message)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def url_file(dist, url):
    return os.path.join(dist, url.rsplit("/", 1)[-1])


# The schemas' "required" lists and patterns (winget-cli schemas/JSON/manifests/v1.10.0, Scoop's
# schema.json).
WINGET_REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
}
WINGET_INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
IDENTIFIER_PATTERN = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
SHA256_PATTERN = r"^[A-Fa-f0-9]{64}$"
URL_PATTERN = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
SCOOP_REQUIRED = ["version", "homepage", "license"]


def check_winget(dist, version):
    folders = glob.glob(os.path.join(dist, "winget", "*", version))
    check(len(folders) == 1, f"one winget folder for {version}, found {folders}")
    if len(folders) != 1:
        return
    manifests = {}
    for path in sorted(glob.glob(os.path.join(folders[0], "*.yaml"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        data = yaml.safe_load(text)
        kind = data.get("ManifestType")
        check(kind in WINGET_REQUIRED and kind not in manifests, f"{path}: ManifestType {kind!r}")
        check(text.startswith(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.1.10.0.schema.json"),
              f"{path}: no schema line for {kind}")
        manifests[kind] = (path, data)
        if kind in WINGET_REQUIRED:
            for error in schema_errors(data, f"manifest.{kind}.1.10.0.json"):
                check(False, f"{path}: schema: {error}")
    check(sorted(manifests) == sorted(WINGET_REQUIRED), f"winget manifests present: {sorted(manifests)}")

    identifier = os.path.basename(os.path.dirname(folders[0]))
    check(re.match(IDENTIFIER_PATTERN, identifier) is not None and identifier.count(".") == 1,
          f"identifier {identifier!r} is not Publisher.Name")
    for kind, (path, data) in manifests.items():
        for field in WINGET_REQUIRED[kind]:
            check(data.get(field) not in (None, "", []), f"{path}: required {field} missing")
        check(data.get("PackageIdentifier") == identifier, f"{path}: PackageIdentifier {data.get('PackageIdentifier')!r}")
        check(data.get("PackageVersion") == version, f"{path}: PackageVersion {data.get('PackageVersion')!r}")
        check(data.get("ManifestVersion") == "1.10.0", f"{path}: ManifestVersion {data.get('ManifestVersion')!r}")
        expected_name = identifier + (".yaml" if kind == "version" else
                                      ".installer.yaml" if kind == "installer" else
                                      f".locale.{data.get('PackageLocale')}.yaml")
        check(os.path.basename(path) == expected_name, f"{path}: file name should be {expected_name}")
    if "version" in manifests and "defaultLocale" in manifests:
        check(manifests["version"][1].get("DefaultLocale") == manifests["defaultLocale"][1].get("PackageLocale"),
              "DefaultLocale and the default locale file's PackageLocale differ")
    if "defaultLocale" in manifests:
        locale = manifests["defaultLocale"][1]
        check(locale.get("License") == license_expression(), f"defaultLocale License {locale.get('License')!r}")
    if "installer" not in manifests:
        return
    path, data = manifests["installer"]
    installers = data.get("Installers") or []
    by_type = {}
    for entry in installers:
        for field in WINGET_INSTALLER_REQUIRED:
            check(entry.get(field), f"{path}: an installer without {field}")
        kind = entry.get("InstallerType", data.get("InstallerType"))
        by_type[kind] = entry
        check(entry.get("Architecture") == "x64", f"{path}: {kind} Architecture {entry.get('Architecture')!r}")
        check(re.match(URL_PATTERN, entry.get("InstallerUrl", "")) is not None, f"{path}: {kind} URL")
        sha = entry.get("InstallerSha256", "")
        check(re.match(SHA256_PATTERN, sha) is not None, f"{path}: {kind} hash pattern")
        target = url_file(dist, entry.get("InstallerUrl", ""))
        check(os.path.isfile(target), f"{path}: {kind} URL names {os.path.basename(target)}, not in {dist}")
        if os.path.isfile(target):
            check(sha.lower() == sha256_of(target), f"{path}: {kind} InstallerSha256 is not the hash of {target}")
    check(sorted(by_type) == ["nullsoft", "zip"], f"{path}: installer types {sorted(by_type)}")
    setup = by_type.get("nullsoft", {})
    check(setup.get("InstallerUrl", "").endswith(f"/Tallywick-{version}-setup.exe"), f"{path}: nullsoft URL")
    check(setup.get("Scope") == "user", f"{path}: nullsoft Scope")
    # winget finds the installed package by the Installed apps key's name.
    entries = setup.get("AppsAndFeaturesEntries") or [{}]
    check(setup.get("ProductCode") == "Tallywick" and entries[0].get("ProductCode") == "Tallywick",
          f"{path}: nullsoft ProductCode {setup.get('ProductCode')!r}, entry {entries[0].get('ProductCode')!r}")
    codes = {c.get("InstallerReturnCode"): c.get("ReturnResponse") for c in setup.get("ExpectedReturnCodes") or []}
    check(codes == {2: "packageInUse", 3: "invalidParameter"}, f"{path}: ExpectedReturnCodes {codes}")
    archive = by_type.get("zip", {})
    check(archive.get("InstallerUrl", "").endswith(f"/Tallywick-{version}-win64.zip"), f"{path}: zip URL")
    check(archive.get("NestedInstallerType") == "portable", f"{path}: zip NestedInstallerType")
    nested = archive.get("NestedInstallerFiles") or []
    check(nested and all(n.get("RelativeFilePath") for n in nested), f"{path}: nested files need RelativeFilePath")
    # The nested files are in the zip, under the paths given.
    target = url_file(dist, archive.get("InstallerUrl", ""))
    if os.path.isfile(target):
        names = set(zipfile.ZipFile(target).namelist())
        for n in nested:
            inside = n.get("RelativeFilePath", "").replace("\\", "/")
            check(inside in names, f"{path}: nested {inside} is not in {target}")


def check_scoop(dist, version):
    path = os.path.join(dist, "scoop", "tallywick.json")
    check(os.path.isfile(path), f"{path} missing")
    if not os.path.isfile(path):
        return
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for error in schema_errors(data, "scoop.schema.json"):
        check(False, f"{path}: schema: {error}")
    license_field = data.get("license")
    identifier = license_field.get("identifier") if isinstance(license_field, dict) else license_field
    check(identifier == license_expression(), f"{path}: license {license_field!r}")
    for field in SCOOP_REQUIRED:
        check(data.get(field), f"{path}: required {field} missing")
    check(data.get("version") == version, f"{path}: version {data.get('version')!r}")
    check(re.match(r"^[\w\.\-+_]+$", data.get("version", "")) is not None, f"{path}: version pattern")
    check(re.match(URL_PATTERN, data.get("homepage", "")) is not None, f"{path}: homepage")
    arch = (data.get("architecture") or {}).get("64bit") or {}
    # Without a top-level url, every architecture needs its own.
    check("url" in data or arch.get("url"), f"{path}: no url")
    url, sha = arch.get("url", ""), arch.get("hash", "")
    check(url.endswith(f"/Tallywick-{version}-win64.zip"), f"{path}: 64bit url {url!r}")
    check(re.match(SHA256_PATTERN, sha) is not None, f"{path}: 64bit hash pattern")
    target = url_file(dist, url)
    if os.path.isfile(target):
        check(sha.lower() == sha256_of(target), f"{path}: 64bit hash is not the hash of {target}")
    else:
        check(False, f"{path}: url names {os.path.basename(target)}, not in {dist}")
    bins = data.get("bin")
    bins = [bins] if isinstance(bins, str) else bins or []
    check("tallywick-eval.exe" in bins and "Tallywick.exe" in bins, f"{path}: bin {bins}")
    shortcuts = data.get("shortcuts") or []
    check(all(isinstance(s, list) and 2 <= len(s) <= 4 for s in shortcuts) and
          any(s[0] == "Tallywick.exe" for s in shortcuts), f"{path}: shortcuts {shortcuts}")
    persist = data.get("persist")
    persist = [persist] if isinstance(persist, str) else persist or []
    check("remember.state" in persist, f"{path}: remember.state not persisted")
    # A missing persisted path is made as a folder, unless pre_install has made the file.
    pre = data.get("pre_install")
    pre = " ".join([pre] if isinstance(pre, str) else pre or [])
    check("remember.state" in pre and "New-Item" in pre and "-ItemType File" in pre and "$persist_dir" in pre,
          f"{path}: pre_install does not create remember.state as a file")
    # The bin, shortcut and persisted files are in the zip's folder that extract_dir names.
    if os.path.isfile(target):
        names = set(zipfile.ZipFile(target).namelist())
        folder = data.get("extract_dir", "")
        for name in bins + [s[0] for s in shortcuts] + ["font.otf"]:
            check(f"{folder}/{name}" in names, f"{path}: {folder}/{name} is not in {target}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: tests/package/manifests_check.py DIST VERSION")
    dist, version = sys.argv[1], sys.argv[2]
    check_winget(dist, version)
    check_scoop(dist, version)
    for failure in failures:
        print("manifests_check: " + failure)
    if failures:
        sys.exit(1)
    print("manifests_check: winget and Scoop manifests pass")


if __name__ == "__main__":
    main()
