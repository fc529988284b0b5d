#!/usr/bin/env python3
"""Writes screens/EDIT2.SCN: the front-panel picture of the editor in synth, 22 lines of
code page 437 text. Each parameter's value is written by the program at its window
position (row, col, width); the picture keeps those cells blank and puts a label beside
each one. Run from anywhere: python3 tools/make_edit2_scn.py"""
import os
import re
import sys

ROWS, COLS = 22, 77  # a line of 78 characters would be read without its newline

HERE = os.path.dirname(os.path.abspath(__file__))


def panel_table():
    """The program's table of the front panel (editor/edit_screen.cpp, panel_places), in
    parameter order: each value's (row, col, width) and its label's (text, row, col)."""
    row_re = re.compile(r'^\s*\{\s*(\d+),\s*(\d+),\s*(\d+),\s*\{"([^"]+)",\s*(\d+),\s*(\d+)\}\},')
    with open(os.path.join(HERE, "..", "editor", "edit_screen.cpp"), encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("panel_places[PARAM_COUNT] = {"):]
    table = table[:table.index("};")]
    rows = [m.groups() for m in map(row_re.match, table.splitlines()) if m]
    assert len(rows) == 36, len(rows)
    return [(int(r), int(c), int(w), t, int(lr), int(lc)) for r, c, w, t, lr, lc in rows]


PANEL = panel_table()
# (row, col, width) of each value, in parameter order: the program writes the value there.
VALUES = [(r, c, w) for r, c, w, _, _, _ in PANEL]
# (parameter, label, row, first column) of each value's label, above the value (row - 1)
# or below it (row + 1), where the hit test finds it too.
LABELS = [(i, t, lr, lc) for i, (_, _, _, t, lr, lc) in enumerate(PANEL)]

canvas = [[" "] * COLS for _ in range(ROWS)]


def put(row, col, text):
    for i, ch in enumerate(text):
        canvas[row][col + i] = ch


def box(top, left, bottom, right, title=""):
    put(top, left, "┌" + "─" * (right - left - 1) + "┐")
    put(bottom, left, "└" + "─" * (right - left - 1) + "┘")
    for r in range(top + 1, bottom):
        put(r, left, "│")
        put(r, right, "│")
    if title:
        put(top, left + 2, " " + title + " ")


def join(row, col, ch):
    canvas[row][col] = ch


# Oscillator, mixer and filter share one frame.
box(0, 0, 6, 76)
put(0, 2, " OSCILLATOR ")
put(0, 41, "MIXER")
put(0, 49, " FILTER ")
for c in (40, 47):
    join(0, c, "┬")
    for r in range(1, 6):
        join(r, c, "│")
    join(6, c, "┴")

# LFO, unison, the name plate and volume.
box(8, 0, 13, 17, "LFO")
box(8, 19, 13, 29)
box(8, 31, 13, 60)
put(10, 37, "S I X - T R A K")
put(11, 36, "VOICE  PARAMETERS")
box(8, 62, 13, 76)

# The three envelopes share one frame.
box(14, 0, 19, 76)
put(14, 2, " OSC ENVELOPE ")
put(14, 28, " FILTER ENVELOPE ")
put(14, 54, " AMP ENVELOPE ")
for c in (26, 52):
    join(14, c, "┬")
    for r in range(15, 19):
        join(r, c, "│")
    join(19, c, "┴")



def hint_lines():
    """The editor in synth's two hint lines, from its table of keys (editor/edit_help.cpp,
    synth_rows), where its help window finds them too: each line its rows' hint words in
    the table's order, two spaces between them."""
    row_re = re.compile(r'^\s*\{"(?:[^"\\]|\\.)*", "(?:[^"\\]|\\.)*", (nullptr|"((?:[^"\\]|\\.)*)"), (\d)\},')
    lines, inside = [[], []], False
    with open(os.path.join(HERE, "..", "editor", "edit_help.cpp"), encoding="utf-8") as f:
        for line in f:
            if "synth_rows[]" in line:
                inside = True
            elif inside and line.startswith("};"):
                break
            elif inside:
                m = row_re.match(line)
                assert m, line
                if m.group(2) is not None:
                    lines[int(m.group(3))].append(m.group(2))
    return ["  ".join(words) for words in lines]


for k, text in enumerate(hint_lines()):
    assert 2 + len(text) <= COLS, text
    put(20 + k, 2, text)

# Labels, and the check that no value covers any of the picture.
value_cells = set()
for row, col, width in VALUES:
    for c in range(col, col + width):
        value_cells.add((row, c))
labelled = set()
for param, text, row, col in LABELS:
    vrow, vcol, width = VALUES[param]
    assert row in (vrow - 1, vrow + 1), (param, text)
    assert col <= vcol + width - 1 and vcol <= col + len(text) - 1, (param, text)
    for i in range(len(text)):
        assert canvas[row][col + i] == " ", (param, text)
        assert (row, col + i) not in value_cells, (param, text)
    put(row, col, text)
    labelled.add(param)
assert labelled == set(range(36)), sorted(set(range(36)) - labelled)
for row, c in value_cells:
    assert canvas[row][c] == " ", (row, c)

out = os.path.join(HERE, "..", "screens", "EDIT2.SCN")
with open(out, "wb") as f:
    for line in canvas:
        f.write("".join(line).rstrip().encode("cp437") + b"\n")
print(os.path.normpath(out))
