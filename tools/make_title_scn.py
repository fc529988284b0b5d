#!/usr/bin/env python3
# Writes the title screen (python3 tools/make_title_scn.py screens/TITLE.SCN): the title screen, 22 lines of code page 437 text drawn on
# the 78 x 22 interior of the full-screen title window. The main menu opens over
# interior rows 11-19, columns 31-46, so the text there keeps clear of it.
import sys

WIDTH = 78

# Each letter is three rows of code page 437 block characters.
FONT = {
    'T': ["▀▀▀██▀▀▀", "   ██   ", "   ██   "],
    'O': ["██▀▀▀▀██", "██    ██", "██▄▄▄▄██"],
    'N': ["███▄  ██", "██ ▀█▄██", "██   ▀██"],
    'R': ["██▀▀▀▀█▄", "██▄▄▄▄█▀", "██   ▀█▄"],
    'I': ["▀▀▀██▀▀▀", "   ██   ", "▄▄▄██▄▄▄"],
    'X': ["▀█▄  ▄█▀", "  ▀██▀  ", "▄█▀  ▀█▄"],
}

def banner(word):
    return ["   ".join(FONT[ch][r] for ch in word) for r in range(3)]

def centre(s, width):
    pad = (width - len(s)) // 2
    return " " * pad + s + " " * (width - len(s) - pad)

def boxed(s, inner):
    return " ║" + centre(s, inner) + "║"

def columns(left, right):
    # left text in columns 5-27, right text from column 50: the menu's place between.
    return (" " * 5 + left.ljust(45) + right).rstrip()

INNER = WIDTH - 4           # the box spans columns 1-76
lines = []
lines.append("")
lines.append(" ╔" + "═" * INNER + "╗")
lines.append(boxed("", INNER))
for row in banner("TONRIX"):
    lines.append(boxed(row, INNER))
lines.append(boxed("", INNER))
lines.append(boxed("TONRIX ─ patch editor and librarian for the Six-Trak", INNER))
lines.append(" ╚" + "═" * INNER + "╝")
lines.append("")
left = [
    "┌─────── Synth ───────┐",
    "│ Load voices from a  │",
    "│ bank file, save a   │",
    "│ range to a new one, │",
    "│ edit live by mouse. │",
    "├─────── Disk ────────┤",
    "│ Edit a bank voice,  │",
    "│ build banks in the  │",
    "│ librarian.          │",
    "└─────────────────────┘",
]
right = [
    "┌─────── Keys ───────┐",
    "│ Up, Down     move  │",
    "│ Space, Bksp  move  │",
    "│ Enter        run   │",
    "│ Esc          quit  │",
    "├─────── MIDI ───────┤",
    "│ MPU-401 at 330h    │",
    "│ channel 1, omni on │",
    "│ voices 0 to 99     │",
    "└────────────────────┘",
]
for l, r in zip(left, right):
    lines.append(columns(l, r))
lines.append("")
lines.append(centre("Choose with the arrow keys and Enter  ■  Esc asks to quit", WIDTH).rstrip())
assert len(lines) == 22, len(lines)
out = bytearray()
for s in lines:
    b = s.rstrip().encode("cp437")
    assert len(b) <= 77, (len(b), s)          # a 78-byte line would leave its newline behind
    assert all(c >= 32 for c in b), s
    out += b + b"\n"
open(sys.argv[1], "wb").write(out)
