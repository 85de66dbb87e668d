#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a DFXML report of salvora-cli recover against the DFXML 1.2.0
schema's structure (the schema itself is not packaged and CI is offline): the
root and its required elements in the schema's order, and for every
fileobject a filename, name_type, filesize, byte_runs whose lengths add up to
the size and a SHA-256 digest. With the run's JSON summary and destination,
also that the report names exactly the files the run created, each with the
digest of the file on disk, its listed path or numbered name, and its runs.

    dfxml-check.py REPORT [SUMMARY_JSON]

Exit status 0 when every check passed; each failure is printed."""
import hashlib
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
DC = "{http://purl.org/dc/elements/1.1/}"
# The order of a fileobject's children the schema allows (those the report may hold).
FILEOBJECT_ORDER = ["filename", "name_type", "filesize", "unalloc", "alloc", "mtime", "byte_runs", "hashdigest"]
ROOT_ORDER = ["metadata", "creator", "source", "volume", "fileobject"]


def local(tag):
    return tag[len(NS):] if tag.startswith(NS) else tag


def in_order(children, order):
    ranks = [order.index(local(c.tag)) for c in children if local(c.tag) in order]
    unknown = [local(c.tag) for c in children if local(c.tag) not in order]
    return ranks == sorted(ranks) and not unknown


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    problems = []
    root = ET.parse(sys.argv[1]).getroot()
    if root.tag != NS + "dfxml":
        problems.append(f"the root is {root.tag}, not dfxml in the DFXML namespace")
    if root.get("version") != "1.2.0":
        problems.append(f"version {root.get('version')!r}, not 1.2.0")
    if not in_order(list(root), ROOT_ORDER):
        problems.append(f"the root's children are not in the schema's order: {[local(c.tag) for c in root]}")
    metadata = root.find(NS + "metadata")
    if metadata is None or len([c for c in metadata if c.tag.startswith(DC)]) != 1:
        problems.append("no metadata with one Dublin Core element")
    creator = root.find(NS + "creator")
    if creator is None or not (creator.findtext(NS + "program") or "").strip():
        problems.append("no creator naming its program")
    source = root.find(NS + "source")
    if source is None or not (source.findtext(NS + "image_filename") or "").strip():
        problems.append("no source with its image_filename")

    objects = []  # (fileobject, volume element or None)
    for child in root:
        if local(child.tag) == "volume":
            objects += [(f, child) for f in child.findall(NS + "fileobject")]
        elif local(child.tag) == "fileobject":
            objects.append((child, None))
    for fileobject, volume in objects:
        name = fileobject.findtext(NS + "filename") or ""
        where = f"fileobject {name!r}"
        if not name:
            problems.append(f"{where}: no filename")
        if not in_order(list(fileobject), FILEOBJECT_ORDER):
            problems.append(f"{where}: children not in the schema's order: {[local(c.tag) for c in fileobject]}")
        if fileobject.findtext(NS + "name_type") != "r":
            problems.append(f"{where}: name_type is not r")
        size = fileobject.findtext(NS + "filesize")
        if size is None or not size.isdigit():
            problems.append(f"{where}: no filesize")
            continue
        runs = fileobject.find(NS + "byte_runs")
        total = 0
        for run in runs.findall(NS + "byte_run") if runs is not None else []:
            if run.get("file_offset") != str(total):
                problems.append(f"{where}: a run at file offset {run.get('file_offset')}, expected {total}")
            if run.get("img_offset") is None and run.get("fill") is None and run.get("type") != "resident":
                problems.append(f"{where}: a run neither on the medium, nor filled, nor resident")
            total += int(run.get("len", "-1"))
        if runs is None or total != int(size):
            problems.append(f"{where}: its runs hold {total} bytes, not its {size}")
        digests = fileobject.findall(NS + "hashdigest")
        if len(digests) != 1 or digests[0].get("type") != "sha256" or not re.fullmatch(r"[0-9a-f]{64}", digests[0].text or ""):
            problems.append(f"{where}: no SHA-256 hashdigest")

    if len(sys.argv) == 3:
        summary = json.load(open(sys.argv[2]))
        destination = summary["destination"]
        created = [f for f in summary["files"] if f["created"]]
        reported = {}
        for fileobject, volume in objects:
            reported[fileobject.findtext(NS + "filename")] = (fileobject, volume)
        if len(reported) != len(created) or len(objects) != len(created):
            problems.append(f"{len(objects)} fileobjects for the run's {len(created)} created files")
        for f in created:
            name = f["listed_path"] if f["source"] == "file system" else os.path.relpath(f["path"], destination)
            if name not in reported:
                problems.append(f"{name}: created, not in the report")
                continue
            fileobject, volume = reported[name]
            if (volume is not None) != (f["source"] == "file system"):
                problems.append(f"{name}: from the {f['source']}, reported {'inside' if volume is not None else 'outside'} a volume")
            data = open(f["path"], "rb").read()
            if fileobject.findtext(NS + "hashdigest") != hashlib.sha256(data).hexdigest():
                problems.append(f"{name}: the digest is not the written file's")
            if fileobject.findtext(NS + "filesize") != str(len(data)):
                problems.append(f"{name}: filesize {fileobject.findtext(NS + 'filesize')}, the file has {len(data)}")
            mtime = fileobject.findtext(NS + "mtime")
            if mtime is not None:
                import datetime
                kept = datetime.datetime.fromtimestamp(int(os.stat(f["path"]).st_mtime), datetime.timezone.utc)
                if mtime != kept.strftime("%Y-%m-%dT%H:%M:%SZ"):
                    problems.append(f"{name}: mtime {mtime}, the written file has {kept.isoformat()}")
            sector = summary["bytes_per_sector"]
            offsets = [int(r.get("img_offset")) // sector for r in fileobject.iter(NS + "byte_run") if r.get("img_offset")]
            sectors = [r["first_sector"] for r in f["runs"] if "first_sector" in r]
            if offsets != sectors:
                problems.append(f"{name}: runs at sectors {offsets}, the summary says {sectors}")
    for p in problems:
        print(f"dfxml-check: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
