#!/usr/bin/env bash
# The manual pages and the bash completion, against the programs themselves:
# - both pages format without a warning (groff -ww, man -l as a reader sees them, and
#   mandoc -Tlint, which parses their date), and carry the program's version;
# - every option of `tonrix --help` and of `sixtrak-emu --help`, every command of
#   `tonrix help` with the options of its usage, and every key of --show-config is in
#   the pages and in the completion; a command's entry starts with its usage, whole, and
#   no line's end is carried over to the next;
# - the completion, loaded as bash loads it, completes options, commands, their options
#   and values.
#
# usage: docs.sh BUILD_DIR
set -u

build=${1:?usage: docs.sh BUILD_DIR}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
tonrix=$build/tonrix
emu=$build/sixtrak-emu
failures=0
fail() {
  echo "docs: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-docs-XXXXXX")
trap 'rm -rf "$work"' EXIT

for page in tonrix sixtrak-emu; do
  f=$src/man/$page.1
  [ -s "$f" ] || { fail "man/$page.1 is missing"; continue; }
  warnings=$(groff -ww -z -man "$f" 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$f" 2>&1 >"$work/$page.txt")
  [ -z "$warnings" ] || fail "man warns on $page.1: $warnings"
  # mandoc (another formatter of manual pages, and their checker) parses the page, its
  # date too, without a warning.
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -Wwarning "$f" 2>&1)
    [ -z "$warnings" ] || fail "mandoc warns on $page.1: $warnings"
  elif [ "${CI:-}" = true ]; then
    fail "mandoc is not installed (tools/setup-deps.sh test installs it)"
  fi
  # The page as text, on long lines, hyphenation and adjusting off: words stay whole.
  MANWIDTH=1000 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING= man -l "$f" 2>/dev/null |
    sed 's/‐/-/g' >"$work/$page.txt"
done

# The pages name the version they describe.
version=$("$tonrix" --version)
[ "$("$emu" --version 2>&1)" = "sixtrak-emu ${version#tonrix }" ] ||
  fail "sixtrak-emu --version does not say the version of tonrix --version ($version)"
for page in tonrix sixtrak-emu; do
  grep -q "^\.TH .* \"$version\" " "$src/man/$page.1" || fail "$page.1 is not marked $version"
done

completion=$src/completion/tonrix
[ -s "$completion" ] || fail "completion/tonrix is missing"

# $1 must be in the page $2's text (a word of its own) and in the completion.
documented() {
  grep -qFw -- "$1" "$work/$2.txt" || fail "$2(1) does not mention $1"
  grep -qFw -- "$1" "$completion" || fail "the completion does not offer $1"
}

for o in $("$tonrix" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do documented "$o" tonrix; done
for o in $("$emu" --help | grep -o -- ' -[a-z-]*' | sort -u); do documented "$o" sixtrak-emu; done
commands=$("$tonrix" help | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p')
[ -n "$commands" ] || fail "tonrix help lists no commands"
for c in $commands; do
  # The entry's first line is the command's usage, whole (lower case).
  usage=$("$tonrix" help "$c" | head -1 | sed 's/^usage: tonrix //' | tr 'A-Z' 'a-z')
  grep -qxF "       $usage" "$work/tonrix.txt" ||
    fail "tonrix(1) has no entry for the command $c whose line reads '$usage'"
  grep -qFw -- "$c" "$completion" || fail "the completion does not offer the command $c"
  for o in $("$tonrix" help "$c" | head -1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    documented "$o" tonrix
  done
done
keys=$(XDG_CONFIG_HOME=$work "$tonrix" --show-config | sed -n 's/^\([a-z][a-z-]*\) *= .*/\1/p')
[ -n "$keys" ] || fail "--show-config shows no settings"
for k in $keys; do
  grep -qE "^ {7}$k = " "$work/tonrix.txt" || fail "tonrix(1) does not describe the setting $k"
  grep -qF -- "--$k" "$completion" || fail "the completion does not offer --$k"
done
# A setting's values stand on its own line, never carried over to the next.
cut=$(grep -nE '^ +\| ' "$work/tonrix.txt")
[ -z "$cut" ] || fail "tonrix(1) carries a line's end over to the next: $cut"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  for page in tonrix sixtrak-emu; do
    grep -qx "$section" "$work/$page.txt" || fail "$page(1) has no $section section"
  done
done
for f in tonrix.conf sixtrak.mem tonrix.log tonrix.prn; do
  grep -qF "$f" "$work/tonrix.txt" || fail "tonrix(1) does not name the file $f"
done

# The completion as bash runs it: each line (the cursor at its end) and what it offers.
# The ports come from `tonrix --list-midi`: here a stand-in that lists some of them (one
# that only sends, one that only takes messages), so that what the machine has plugged
# in cannot change the answers. --midi is offered those that take messages, --keyboard
# those that send them.
mkdir "$work/bin"
cat >"$work/bin/tonrix" <<'LIST'
#!/bin/sh
[ "$1" = --list-midi ] || exit 2
printf '%s\n' "MIDI devices (--midi takes a number or a name):" \
  "    0  ALSA  IO  USB MIDI 1:0" "    1  JACK  IO  Six-Trak  (O Six-Trak:in, I Six-Trak-01:out)" \
  "    2  JACK  I   Keys  (I Keys:out)  (a Six-Trak answers)" \
  "    3  JACK  O   Module  (O Module:in)" \
  "O: messages to the synthesizer go out to it; I: its replies come in from it."
LIST
chmod +x "$work/bin/tonrix"
completions=$(PATH="$work/bin:$PATH" bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  offer() {
    COMP_LINE=$1 COMP_POINT=${#1}
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local f=_tonrix
    [[ ${COMP_WORDS[0]} == sixtrak-emu ]] && f=_sixtrak_emu
    $f "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s|%s\n" "$1" "$(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")"
  }
  offer "tonrix --pa"
  offer "tonrix --no-"
  offer "tonrix --bits "
  offer "tonrix render --b"
  offer "tonrix --show-c"
  offer "tonrix ba"
  offer "tonrix re"
  offer "tonrix --pace 150 rest"
  offer "tonrix --pace=150 backup --f"
  offer "tonrix restore --"
  offer "tonrix help co"
  offer "tonrix --midi "
  offer "tonrix --keyboard U"
  offer "tonrix --keyboard "
  offer "tonrix --audio j"
  offer "tonrix list --j"
  offer "sixtrak-emu --j"
' completion-test "$completion" 2>&1)
while IFS='|' read -r line expected; do
  got=$(grep -F -- "$line|" <<<"$completions" | head -1 | cut -d'|' -f2)
  [ "$got" = "$expected" ] || fail "completing '$line': '$got', expected '$expected'"
done <<'CASES'
tonrix --pa|--pace 
tonrix --no-|--no-library-record --no-mouse --no-spread 
tonrix --bits |16 24 32f 
tonrix render --b|--bits 
tonrix --show-c|--show-config 
tonrix ba|backup 
tonrix re|render restore 
tonrix --pace 150 rest|restore 
tonrix --pace=150 backup --f|--force 
tonrix restore --|--help --no-verify --quiet --range --to --verify 
tonrix help co|convert 
tonrix --midi |Module Six-Trak USB\ MIDI\ 1:0 auto emulated none 
tonrix --keyboard U|USB\ MIDI\ 1:0 
tonrix --keyboard |Keys Six-Trak USB\ MIDI\ 1:0 none 
tonrix --audio j|jack 
tonrix list --j|--json 
sixtrak-emu --j|--jack 
CASES

[ $failures -eq 0 ] || exit 1
echo "docs: the manual pages format cleanly and, with the completion, cover every option, command and setting"
