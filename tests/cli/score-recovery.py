#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# tools/score-recovery on folders made here: what counts as whole, identical
# and unmatched, how bytes are weighed per format, and its errors.
# Usage: score-recovery.py TOOL
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools/score-recovery")


def data(seed, size):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(size))


class ScoreRecovery(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.originals = os.path.join(self.dir.name, "originals")
        self.recovered = os.path.join(self.dir.name, "recovered")
        os.makedirs(self.originals)
        os.makedirs(self.recovered)

    def tearDown(self):
        self.dir.cleanup()

    def put(self, folder, name, content):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)

    def score(self):
        done = self.run_tool(self.originals, self.recovered, "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_whole_identical_cut_short_and_missing(self):
        photo, song, clip, note = data(1, 20000), data(2, 9000), data(3, 5000), data(4, 3000)
        self.put(self.originals, "DCIM/PHOTO.JPG", photo)
        self.put(self.originals, "MUSIC/SONG.MP3", song)
        self.put(self.originals, "VIDEO/CLIP.MP4", clip)
        self.put(self.originals, "NOTE.TXT", note)
        self.put(self.recovered, "img1.jpg", photo)                    # identical
        self.put(self.recovered, "snd2.mp3", song + note + b"\0" * 7)  # whole, runs on
        self.put(self.recovered, "vid3.mp4", clip[:4096])             # cut short: not whole
        result = self.score()
        by_name = {f["original"]: f for f in result["files"]}
        self.assertEqual((by_name["DCIM/PHOTO.JPG"]["whole"], by_name["DCIM/PHOTO.JPG"]["identical"]), (True, True))
        self.assertEqual((by_name["MUSIC/SONG.MP3"]["whole"], by_name["MUSIC/SONG.MP3"]["identical"]), (True, False))
        self.assertEqual(by_name["MUSIC/SONG.MP3"]["recovered"], ["snd2.mp3"])
        self.assertEqual((by_name["VIDEO/CLIP.MP4"]["whole"], by_name["VIDEO/CLIP.MP4"]["identical"]), (False, False))
        self.assertFalse(by_name["NOTE.TXT"]["whole"])
        self.assertEqual(result["formats"]["mp3"]["recovered_bytes"], 9000 + 3000 + 7)
        self.assertEqual(result["formats"]["mp3"]["original_bytes"], 9000)
        self.assertEqual(result["formats"]["mp4"]["recovered_bytes"], 0)
        self.assertEqual(result["unmatched"], {"files": 1, "bytes": 4096})
        total = result["total"]
        self.assertEqual((total["originals"], total["whole"], total["identical"]), (4, 2, 1))
        self.assertEqual(total["output_files"], 3)
        self.assertEqual(total["output_bytes"], 20000 + 12007 + 4096)

    def test_a_file_that_differs_after_its_first_sectors_is_not_whole(self):
        original = data(5, 12000)
        damaged = bytearray(original)
        damaged[9000] ^= 0xFF
        self.put(self.originals, "SCAN.TIF", original)
        self.put(self.recovered, "img1.tif", bytes(damaged))
        self.assertFalse(self.score()["files"][0]["whole"])

    def test_short_originals_and_an_original_that_begins_another(self):
        small, big = data(6, 700), None
        big = small + data(7, 6000)
        self.put(self.originals, "A/SMALL.PNG", small)
        self.put(self.originals, "B/BIG.PNG", big)
        self.put(self.recovered, "img1.png", big + b"tail")
        result = self.score()
        by_name = {f["original"]: f for f in result["files"]}
        self.assertTrue(by_name["A/SMALL.PNG"]["whole"])
        self.assertTrue(by_name["B/BIG.PNG"]["whole"])
        self.assertFalse(by_name["B/BIG.PNG"]["identical"])
        # The output is weighed once, for the longest original it begins with.
        self.assertEqual(result["formats"]["png"]["recovered_files"], 1)
        self.assertEqual(result["total"]["recovered_bytes"], len(big) + 4)

    def test_extensions_are_folded_into_formats(self):
        for name, seed in (("a.JPEG", 8), ("b.jpg", 9), ("c.Tiff", 10), ("d.aif", 11), ("README", 12)):
            self.put(self.originals, name, data(seed, 600))
        formats = self.score()["formats"]
        self.assertEqual(formats["jpg"]["originals"], 2)
        self.assertEqual(formats["tif"]["originals"], 1)
        self.assertEqual(formats["aiff"]["originals"], 1)
        self.assertEqual(formats["(none)"]["originals"], 1)

    def test_table_and_list(self):
        self.put(self.originals, "DOCS/A.PDF", data(13, 5000))
        self.put(self.originals, "DOCS/B.PDF", data(14, 5000))
        self.put(self.recovered, "doc1.pdf", data(13, 5000) + b"\0" * 120)
        done = self.run_tool(self.originals, self.recovered, "--list")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["format", "originals", "whole", "identical", "orig.", "bytes", "recovered",
                                            "bytes", "ratio"])
        pdf = next(line.split() for line in lines if line.startswith("pdf "))
        self.assertEqual(pdf, ["pdf", "2", "1", "0", "10,000", "5,120", "0.51"])
        self.assertIn("not recovered whole:", lines)
        self.assertIn("  DOCS/B.PDF (5,000 bytes)", lines)
        self.assertIn("  DOCS/A.PDF in doc1.pdf", lines)

    def test_errors(self):
        self.assertEqual(self.run_tool(self.originals, os.path.join(self.dir.name, "none")).returncode, 2)
        empty = self.run_tool(self.originals, self.recovered)
        self.assertEqual(empty.returncode, 2)
        self.assertIn("holds no file", empty.stderr)
        self.assertEqual(self.run_tool(self.originals).returncode, 2)
        self.assertEqual(self.run_tool("--help").returncode, 0)


if __name__ == "__main__":
    unittest.main()
