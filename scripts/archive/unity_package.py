#!/usr/bin/env python3
"""Writes the Unity package com.orvane.tracking as the npm-style tarball that
Unity's "Add package from tarball" reads (everything under package/).

usage: unity_package.py SOURCE OUT.tgz --version V --epoch SECONDS
           --binding Orvane.cs --changelog CHANGELOG.md --license LICENSE
           --guide using-orvane.md --cases tests/cases --x86 Orvane.dll
           --x86_64 Orvane.dll --linux-x86_64 libOrvane.so [--guids TABLE]
       unity_package.py add-metas SOURCE [--guids TABLE]

SOURCE is the package as the editor sees it, committed with a .meta for every
file and folder (none for folders whose name ends in "~", which Unity never
imports). Packaging copies it and adds the copies (the binding, the libraries,
the change log, the licence, the guide, the case tables of the tests), each
with a .meta, and the version in package.json.

Every GUID comes from one committed table (TABLE, by default guids.txt beside
SOURCE: "GUID PATH" per line, the path inside the package). A GUID belongs to
its asset, not to its path: when a file moves, change its path in the table and
keep the GUID, as Unity keeps it in the moved .meta. add-metas gives each file
or folder of SOURCE without a .meta a new random GUID, enters it in the table
and writes its .meta; it also enters the copies that packaging adds. With the
same inputs the tarball is the same byte for byte.
"""
import argparse
import gzip
import io
import os
import sys
import tarfile
import uuid

ROOT = "package"

# Each library's place and what Unity loads it for: (editor OS or None, the
# standalone target it is enabled for, that target's CPU).
PLUGINS = {
    "x86": ("Runtime/Plugins/x86/Orvane.dll", None, "Win", "x86"),
    "x86_64": ("Runtime/Plugins/x86_64/Orvane.dll", "Windows", "Win64", "x86_64"),
    "linux_x86_64": ("Runtime/Plugins/Linux/x86_64/libOrvane.so", "Linux", "Linux64", "x86_64"),
}
STANDALONE_TARGETS = ("Linux64", "OSXUniversal", "Win", "Win64")

ASSET_TAIL = "  userData: \n  assetBundleName: \n  assetBundleVariant: \n"


# What packaging adds to SOURCE: path inside the package -> the option naming its origin.
COPIES = {
    "Runtime/Orvane.cs": "binding",
    "CHANGELOG.md": "changelog",
    "LICENSE.md": "license",
    "Documentation~/using-orvane.md": "guide",
    "Tests/Editor/Cases/hand_presence.json": "cases",
    "Tests/Editor/Cases/handedness.json": "cases",
}


def folders_of(paths):
    """Every folder that holds one of paths, as paths inside the package."""
    folders = set()
    for path in paths:
        parts = path.split("/")[:-1]
        folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return folders


def wants_meta(path, is_folder):
    """Unity imports every file and folder but a folder named ...~ (nor a .meta itself)."""
    return not path.endswith(".meta") and not (is_folder and path.endswith("~"))


def read_guids(table):
    """path inside the package -> GUID, from TABLE's "GUID PATH" lines ("#" starts a comment)."""
    guids = {}
    with open(table, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            guid, _, path = line.partition(" ")
            if len(guid) != 32 or any(c not in "0123456789abcdef" for c in guid) or not path.strip():
                raise SystemExit("unity_package: %s:%d is not 'GUID PATH'" % (table, number))
            if path.strip() in guids:
                raise SystemExit("unity_package: %s:%d: %s is in the table twice" % (table, number, path))
            guids[path.strip()] = guid
    if len(set(guids.values())) != len(guids):
        raise SystemExit("unity_package: %s gives one GUID to two paths" % table)
    return guids


# The table's GUIDs, read once by main.
GUIDS = {}


def guid(path):
    if path not in GUIDS:
        raise SystemExit("unity_package: %s has no GUID in the table; run unity_package.py add-metas" % path)
    return GUIDS[path]


def importer_meta(path, importer, body=""):
    return ("fileFormatVersion: 2\nguid: %s\n%s%s:\n  externalObjects: {}\n%s" % (
        guid(path), "folderAsset: yes\n" if importer == "Folder" else "",
        "DefaultImporter" if importer == "Folder" else importer, body) + ASSET_TAIL)


def plugin_meta(path, editor_os, target, cpu):
    entries = ["  - first:\n      Any: \n    second:\n      enabled: 0\n      settings: {}\n"]
    entries.append("  - first:\n      Editor: Editor\n    second:\n      enabled: %d\n      settings:\n"
                   "        CPU: %s\n        DefaultValueInitialized: true\n        OS: %s\n" % (
                       1 if editor_os else 0, cpu if editor_os else "AnyCPU", editor_os or "AnyOS"))
    for standalone in STANDALONE_TARGETS:
        on = standalone == target
        entries.append("  - first:\n      Standalone: %s\n    second:\n      enabled: %d\n      settings:\n"
                       "        CPU: %s\n" % (standalone, 1 if on else 0, cpu if on else "None"))
    body = ("  serializedVersion: 2\n  iconMap: {}\n  executionOrder: {}\n  defineConstraints: []\n"
            "  isPreloaded: 0\n  isOverridable: 0\n  isExplicitlyReferenced: 0\n  validateReferences: 1\n"
            "  platformData:\n" + "".join(entries))
    return importer_meta(path, "PluginImporter", body)


def file_meta(path):
    if path.endswith(".cs"):
        return importer_meta(path, "MonoImporter",
                             "  serializedVersion: 2\n  defaultReferences: []\n  executionOrder: 0\n  icon: {instanceID: 0}\n")
    if path.endswith(".asmdef"):
        return importer_meta(path, "AssemblyDefinitionImporter")
    if path == "package.json":
        return importer_meta(path, "PackageManifestImporter")
    if path.endswith(".prefab"):
        return importer_meta(path, "PrefabImporter")
    if path.endswith((".md", ".json", ".txt")):
        return importer_meta(path, "TextScriptImporter")
    return importer_meta(path, "DefaultImporter")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def source_files(source):
    """path inside the package -> bytes, for every file of source (its .meta files too)."""
    files = {}
    for folder, _, names in os.walk(source):
        for name in names:
            full = os.path.join(folder, name)
            files[os.path.relpath(full, source).replace(os.sep, "/")] = read(full)
    return files


def package_files(args):
    """path inside the package -> bytes."""
    files = source_files(args.source)
    if "package.json" not in files or b"@VERSION@" not in files["package.json"]:
        raise SystemExit("unity_package: %s/package.json lacks the version placeholder" % args.source)
    files["package.json"] = files["package.json"].replace(b"@VERSION@", args.version.encode())
    copies = {}
    for place, option in COPIES.items():
        origin = getattr(args, option)
        copies[place] = os.path.join(origin, os.path.basename(place)) if option == "cases" else origin
    for key, (place, _, _, _) in PLUGINS.items():
        copies[place] = getattr(args, key)
    for place, origin in copies.items():
        if place in files:
            raise SystemExit("unity_package: %s is a copy and must not be in %s" % (place, args.source))
        files[place] = read(origin)
    return files, copies


def with_metas(files, copies):
    """files with a .meta for each copy and each folder that only the copies bring; every other
    asset must have brought its own."""
    plugin_places = {place: (editor_os, target, cpu) for place, editor_os, target, cpu in PLUGINS.values()}
    for path in copies:
        meta = plugin_meta(path, *plugin_places[path]) if path in plugin_places else file_meta(path)
        files[path + ".meta"] = meta.encode()
    assets = [p for p in files if wants_meta(p, False)]
    for folder in folders_of(assets):
        if wants_meta(folder, True) and folder + ".meta" not in files:
            files[folder + ".meta"] = importer_meta(folder, "Folder").encode()
    missing = sorted(p for p in assets if p + ".meta" not in files)
    if missing:
        raise SystemExit("unity_package: no .meta for %s; run unity_package.py add-metas" % ", ".join(missing))
    return files


def add_metas(source, table):
    """A .meta with a new random GUID for each asset of source that has none; the copies that
    packaging adds get GUIDs in the table too."""
    paths = [p for p in source_files(source) if wants_meta(p, False)]
    assets = set(paths) | set(COPIES) | {place for place, _, _, _ in PLUGINS.values()}
    assets |= {f for f in folders_of(assets) if wants_meta(f, True)}
    entered = []
    for path in sorted(assets):
        if path not in GUIDS:
            GUIDS[path] = uuid.uuid4().hex
            entered.append(path)
        full = os.path.join(source, path)
        if os.path.exists(full) and not os.path.exists(full + ".meta"):
            meta = importer_meta(path, "Folder") if os.path.isdir(full) else file_meta(path)
            with open(full + ".meta", "w", encoding="utf-8") as f:
                f.write(meta)
            print("wrote %s.meta" % full)
    if entered:
        with open(table, "a", encoding="utf-8") as f:
            for path in entered:
                f.write("%s %s\n" % (GUIDS[path], path))
        print("entered %d GUIDs in %s" % (len(entered), table))


def write_tarball(files, out, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(files):
            info = tarfile.TarInfo(ROOT + "/" + path)
            info.size = len(files[path])
            info.mtime = epoch
            info.mode = 0o644
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            tar.addfile(info, io.BytesIO(files[path]))
    with open(out, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=epoch) as gz:
        gz.write(raw.getvalue())


def default_table(source):
    return os.path.join(os.path.dirname(os.path.abspath(source)), "guids.txt")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "add-metas":
        parser = argparse.ArgumentParser(description="writes the missing .meta files of a package's source")
        parser.add_argument("command")
        parser.add_argument("source")
        parser.add_argument("--guids")
        args = parser.parse_args()
        table = args.guids or default_table(args.source)
        if os.path.exists(table):
            GUIDS.update(read_guids(table))
        add_metas(args.source, table)
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("source")
    parser.add_argument("out")
    for option in ("version", "binding", "changelog", "license", "guide", "cases", "x86", "x86_64", "linux-x86_64"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--guids")
    args = parser.parse_args()
    GUIDS.update(read_guids(args.guids or default_table(args.source)))
    files, copies = package_files(args)
    write_tarball(with_metas(files, copies), args.out, args.epoch)
    print(args.out)


if __name__ == "__main__":
    main()
