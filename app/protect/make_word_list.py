#!/usr/bin/env python3
"""Turns a diceware word list ("11111<TAB>abacus" per line) into C string literals, one per line,
for PasswordGenerator.cpp. Fails on anything but 7,776 distinct words of lower-case letters and
hyphens, so a changed or damaged list stops the build instead of weakening the passphrases."""
import re
import sys

source, target = sys.argv[1], sys.argv[2]
words = []
with open(source, encoding="utf-8") as lines:
    for number, line in enumerate(lines, start=1):
        match = re.fullmatch(r"[1-6]{5}\t([a-z-]+)\n?", line)
        if not match:
            sys.exit(f"{source}:{number}: not a diceware line: {line!r}")
        words.append(match.group(1))
if len(words) != 7776 or len(set(words)) != len(words):
    sys.exit(f"{source}: expected 7776 distinct words, found {len(set(words))} of {len(words)}")
with open(target, "w", encoding="ascii") as out:
    out.write("// Generated from %s by make_word_list.py; do not edit.\n" % source)
    for word in words:
        out.write(f'"{word}",\n')
