#!/usr/bin/env bash
# The include graph of the units under src/, one folder at a time: each unit (a header and the
# source files of the same name) with the units it includes. Exits 1 when an include runs back
# up, that is when units reach each other through their includes, and names each such cycle.
#
# Usage: tools/includegraph.sh [--quiet]   (--quiet: the cycles alone)
set -euo pipefail
cd "$(dirname "$0")/../src"
QUIET=0
[[ "${1:-}" == --quiet ]] && QUIET=1

# "from to" for every project include: a unit is its path without the extension (buildinfo.h,
# made from buildinfo.h.in, is the unit tool/buildinfo).
find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) | sort | while read -r F; do
  From=${F#./}
  From=${From%.in}
  From=${From%.*}
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$F" |
    while read -r To; do
      To=${To%.*}
      if [[ "$To" != "$From" ]]; then echo "$From $To"; fi
    done
done | sort -u | awk -v Quiet="$QUIET" '
  { Deps[$1] = Deps[$1] " " $2; Unit[$1] = 1; Unit[$2] = 1 }
  function Folder(U) { sub(/\/.*/, "", U); return U }
  # Depth-first from U; Stack holds the path, so an edge to a unit on it closes a cycle.
  function Visit(U,    N, I, J, Next, Path) {
    State[U] = 1
    Stack[++Depth] = U
    N = split(Deps[U], Next, " ")
    for (I = 1; I <= N; I++) {
      if (State[Next[I]] == 1) {
        Path = Next[I]
        for (J = Depth; J >= 1 && Stack[J] != Next[I]; J--) Path = Stack[J] " -> " Path
        Cycles = Cycles "  " Next[I] " -> " Path "\n"
      } else if (State[Next[I]] == 0) {
        Visit(Next[I])
      }
    }
    Depth--
    State[U] = 2
  }
  END {
    for (U in Unit) State[U] = 0
    # Sorted unit names, so that the output is the same on every run.
    Count = 0
    for (U in Unit) Names[++Count] = U
    for (I = 2; I <= Count; I++) {
      V = Names[I]
      for (J = I - 1; J >= 1 && Names[J] > V; J--) Names[J + 1] = Names[J]
      Names[J + 1] = V
    }
    for (I = 1; I <= Count; I++) if (State[Names[I]] == 0) Visit(Names[I])
    if (!Quiet) {
      Last = ""
      for (I = 1; I <= Count; I++) {
        U = Names[I]
        if (Folder(U) != Last) { Last = Folder(U); print Last "/" }
        Inside = ""; Outside = ""
        N = split(Deps[U], Next, " ")
        for (K = 1; K <= N; K++) {
          if (Folder(Next[K]) == Last) Inside = Inside " " substr(Next[K], length(Last) + 2)
          else Outside = Outside " " Next[K]
        }
        Line = "  " substr(U, length(Last) + 2)
        if (Inside != "") Line = Line " ->" Inside
        if (Outside != "") Line = Line "   (outside:" Outside ")"
        print Line
      }
    }
    if (Cycles != "") {
      printf "includes that run back up:\n%s", Cycles > "/dev/stderr"
      exit 1
    }
    if (!Quiet) print "no include runs back up"
  }'
