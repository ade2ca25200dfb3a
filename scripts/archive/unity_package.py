#!/usr/bin/env python3
"""Writes the Unity package com.orvane.tracking as the npm-style tarball that
Unity's "Add package from tarball" reads (everything under package/).

usage: unity_package.py SOURCE OUT.tgz --version V --epoch SECONDS
           --binding Orvane.cs --changelog CHANGELOG.md --license LICENSE
           --guide using-orvane.md --x86 Orvane.dll --x86_64 Orvane.dll
           --linux-x86_64 libOrvane.so

SOURCE holds the package's hand-written files; this adds the copies (the
binding, the libraries, the change log, the licence, the guide), the version in
package.json and a .meta for every file and folder. GUIDs derive from the path,
so every packaging gives the same ones; with the same inputs the tarball is the
same byte for byte.
"""
import argparse
import gzip
import hashlib
import io
import os
import tarfile

PACKAGE = "com.orvane.tracking"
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


def guid(path):
    """32 hex digits from the package name and the asset's path."""
    return hashlib.md5((PACKAGE + "/" + path).encode("utf-8")).hexdigest()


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
    if path.endswith((".md", ".json", ".txt")):
        return importer_meta(path, "TextScriptImporter")
    return importer_meta(path, "DefaultImporter")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def package_files(args):
    """path inside the package -> bytes."""
    files = {}
    for folder, _, names in os.walk(args.source):
        for name in names:
            full = os.path.join(folder, name)
            files[os.path.relpath(full, args.source).replace(os.sep, "/")] = read(full)
    if "package.json" not in files or b"@VERSION@" not in files["package.json"]:
        raise SystemExit("unity_package: %s/package.json lacks the version placeholder" % args.source)
    files["package.json"] = files["package.json"].replace(b"@VERSION@", args.version.encode())
    copies = {"Runtime/Orvane.cs": args.binding, "CHANGELOG.md": args.changelog, "LICENSE.md": args.license,
              "Documentation~/using-orvane.md": args.guide}
    for key, (place, _, _, _) in PLUGINS.items():
        copies[place] = getattr(args, key)
    for place, origin in copies.items():
        if place in files:
            raise SystemExit("unity_package: %s is a copy and must not be in %s" % (place, args.source))
        files[place] = read(origin)
    return files


def with_metas(files):
    plugin_places = {place: (editor_os, target, cpu) for place, editor_os, target, cpu in PLUGINS.values()}
    folders = set()
    for path in files:
        parts = path.split("/")[:-1]
        folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    metas = {}
    for folder in folders:
        metas[folder + ".meta"] = importer_meta(folder, "Folder").encode()
    for path in files:
        meta = plugin_meta(path, *plugin_places[path]) if path in plugin_places else file_meta(path)
        metas[path + ".meta"] = meta.encode()
    files.update(metas)
    return files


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source")
    parser.add_argument("out")
    for option in ("version", "binding", "changelog", "license", "guide", "x86", "x86_64", "linux-x86_64"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--epoch", type=int, required=True)
    args = parser.parse_args()
    write_tarball(with_metas(package_files(args)), args.out, args.epoch)
    print(args.out)


if __name__ == "__main__":
    main()
