#!/usr/bin/env python3
"""check_wheel.py WHEEL TAG VERSION OUT: one wheel of the release, as an installer
and a package index read it. Its name and WHEEL file carry TAG; METADATA names
the package, VERSION, the MIT licence, a summary, the supported Pythons and the
README as description; RECORD lists every other file once with its true sha256
and size; the library lies beside the package's modules. Extracts the library
into OUT and prints its path. Exit status 1, with the reasons, otherwise."""
import base64
import email.parser
import hashlib
import os
import sys
import zipfile

LIBRARIES = {"win32": "Orvane.dll", "win_amd64": "Orvane.dll", "linux_x86_64": "libOrvane.so"}


def problems_of(wheel, tag, version):
    name = f"orvane-{version}-{tag}.whl"
    if os.path.basename(wheel) != name:
        yield f"the wheel is called {os.path.basename(wheel)}, not {name}"
    info = f"orvane-{version}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        files = {entry: archive.read(entry) for entry in archive.namelist()}
    for needed in ("WHEEL", "METADATA", "RECORD", "LICENSE"):
        if f"{info}/{needed}" not in files:
            yield f"no {info}/{needed}"
            return

    fields = email.parser.Parser().parsestr(files[f"{info}/WHEEL"].decode())
    if fields.get_all("Tag") != [tag]:
        yield f"WHEEL's tags are {fields.get_all('Tag')}, not [{tag!r}]"
    if fields["Root-Is-Purelib"] != "false":
        yield "WHEEL does not say the package is platform-specific (Root-Is-Purelib: false)"

    metadata = email.parser.Parser().parsestr(files[f"{info}/METADATA"].decode())
    expected = {"Name": "orvane", "Version": version, "License": "MIT", "Requires-Python": ">=3.8",
                "Description-Content-Type": "text/markdown"}
    for field, value in expected.items():
        if metadata[field] != value:
            yield f"METADATA's {field} is {metadata[field]!r}, not {value!r}"
    if not metadata["Summary"]:
        yield "METADATA has no summary"
    if "License :: OSI Approved :: MIT License" not in (metadata.get_all("Classifier") or []):
        yield "METADATA does not classify the licence"
    if not metadata.get_payload().startswith("# orvane (Python)"):
        yield "METADATA's description is not the package's README"

    recorded = {}
    for line in files[f"{info}/RECORD"].decode().splitlines():
        path, digest, size = line.rsplit(",", 2)
        if path in recorded:
            yield f"RECORD lists {path} twice"
        recorded[path] = (digest, size)
    if recorded.pop(f"{info}/RECORD", None) != ("", ""):
        yield "RECORD does not list itself without a hash"
    if set(recorded) != set(files) - {f"{info}/RECORD"}:
        yield f"RECORD lists {sorted(recorded)}, the wheel holds {sorted(files)}"
    for path, (digest, size) in recorded.items():
        data = files.get(path, b"")
        actual = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if (digest, size) != (actual, str(len(data))):
            yield f"RECORD's hash or size of {path} is wrong"

    platform = tag.split("-")[-1]
    library = f"orvane/{LIBRARIES.get(platform, '?')}"
    if library not in files or "orvane/__init__.py" not in files:
        yield f"the package's modules and {library} are not side by side in the wheel"


def main(wheel, tag, version, out):
    problems = list(problems_of(wheel, tag, version))
    if problems:
        sys.exit(f"{wheel}:\n  " + "\n  ".join(problems))
    library = LIBRARIES[tag.split("-")[-1]]
    with zipfile.ZipFile(wheel) as archive:
        print(archive.extract(f"orvane/{library}", out))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
