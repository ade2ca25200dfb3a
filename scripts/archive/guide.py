#!/usr/bin/env python3
"""The guide of one archive from docs/using-orvane.md: the parts marked for the
other platform left out, the markers themselves removed.

    guide.py windows|linux SOURCE OUT

A part for one platform stands between a line `<!-- only: PLATFORM -->` and a
line `<!-- end only -->`; parts do not nest. Everything else is shared."""
import re
import sys

PLATFORMS = ("windows", "linux")
BEGIN = re.compile(r"^<!-- only: (\w+) -->$")
END = "<!-- end only -->"


def guide_for(platform, lines):
    """The lines of the guide for platform; ValueError for a marker out of place."""
    kept, inside = [], None
    for number, line in enumerate(lines, 1):
        begin = BEGIN.match(line.rstrip("\n"))
        if begin:
            if inside is not None or begin.group(1) not in PLATFORMS:
                raise ValueError(f"line {number}: {line.strip()} (inside: {inside})")
            inside = begin.group(1)
        elif line.rstrip("\n") == END:
            if inside is None:
                raise ValueError(f"line {number}: {END} without a beginning")
            inside = None
        elif inside in (None, platform):
            kept.append(line)
    if inside is not None:
        raise ValueError(f"the part for {inside} is not closed")
    return kept


def main(argv):
    if len(argv) != 4 or argv[1] not in PLATFORMS:
        sys.exit("usage: guide.py windows|linux SOURCE OUT")
    with open(argv[2], encoding="utf-8") as source:
        lines = source.readlines()
    try:
        kept = guide_for(argv[1], lines)
    except ValueError as error:
        sys.exit(f"guide.py: {argv[2]}: {error}")
    with open(argv[3], "w", encoding="utf-8") as out:
        out.writelines(kept)


if __name__ == "__main__":
    main(sys.argv)
