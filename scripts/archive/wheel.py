#!/usr/bin/env python3
"""Writes a wheel of the Python package orvane with the library inside it, offline.

    wheel.py SOURCE LIBRARY TAG VERSION LICENSE OUT_DIR

SOURCE is bindings/python (pyproject.toml, README.md, orvane/); LIBRARY the
Orvane.dll or libOrvane.so that goes beside the package's modules; TAG the
wheel's tag (py3-none-win32, py3-none-win_amd64, py3-none-linux_x86_64);
VERSION the project's, which pyproject.toml must state too. Prints the wheel's
path. The wheel is the same bytes for the same inputs: sorted entries, one
fixed time stamp, fixed permissions.

A wheel is a zip: the package's files, then NAME-VERSION.dist-info/ with
METADATA (what an index shows), WHEEL (the tag), LICENSE and RECORD (every
file's sha256 and size; RECORD itself unhashed).
"""
import base64
import hashlib
import os
import sys
import tomllib
import zipfile

GENERATOR = "orvane scripts/archive/wheel.py"
# Zip cannot store times before 1980.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
FILE_MODE = 0o644


def library_name(tag):
    """The file name under which the package looks for the library beside itself."""
    return "libOrvane.so" if "linux" in tag else "Orvane.dll"


def metadata(project, version, readme):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"License: {project['license']['text']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    for extra, requirements in sorted(project.get("optional-dependencies", {}).items()):
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + readme


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def main(source, library, tag, version, license_file, out_dir):
    with open(os.path.join(source, "pyproject.toml"), "rb") as f:
        project = tomllib.load(f)["project"]
    if project["version"] != version:
        sys.exit(f"wheel: bindings/python/pyproject.toml says version {project['version']}, "
                 f"the project is {version}")
    name = project["name"]
    package = os.path.join(source, name)
    files = {}
    for module in sorted(os.listdir(package)):
        if module.endswith(".py"):
            with open(os.path.join(package, module), "rb") as f:
                files[f"{name}/{module}"] = f.read()
    with open(library, "rb") as f:
        files[f"{name}/{library_name(tag)}"] = f.read()

    info = f"{name}-{version}.dist-info"
    with open(os.path.join(source, project["readme"]), encoding="utf-8") as f:
        files[f"{info}/METADATA"] = metadata(project, version, f.read()).encode()
    files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: {GENERATOR}\n"
                              f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
    with open(license_file, "rb") as f:
        files[f"{info}/LICENSE"] = f.read()
    record = [record_line(path, data) for path, data in files.items()] + [f"{info}/RECORD,,"]
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()

    wheel = os.path.join(out_dir, f"{name}-{version}-{tag}.whl")
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        # The dist-info last, RECORD last of all, as installers expect.
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, FIXED_TIME)
            entry.external_attr = FILE_MODE << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    print(wheel)


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
