#!/usr/bin/env python3
"""Runs end-to-end groups of tests/e2e/groups on the real Tallywick.exe (under Wine) or the
native tallywick: tallywick_e2e.py PROGRAM [FONT_OTF] [options] GROUP... (e2e_support.py says
what the options are and how to add a group)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402

if __name__ == "__main__":
    sys.exit(e2e_support.main(sys.argv[1:]))
