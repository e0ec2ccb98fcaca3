#!/usr/bin/env bash
# The whole-process benchmark of Tabulor: makes its input files with the project's own writer,
# times Tabulor on each beside `cat FILE > /dev/null` (the machine's reading limit) and a reader
# that keeps the bytes in a fresh block (the floor of any reader that holds its data), and prints
# the medians, their ratios and the peak resident memory against what the data takes in memory.
#
# Usage: bench/run.sh [--runs N] [--keep] [--micro] [--build DIR | --bin DIR] [--out FILE]
#                     [--only NAMES]
#   --runs N     timed runs of each command per case, interleaved (default 7)
#   --keep       keep the input files (DIR/bench-data) for the next run, which reuses them
#   --micro      also build and run the micro benchmarks (tabulor_micro)
#   --build DIR  the build folder to configure and use (default build-bench, Release)
#   --bin DIR    use the programs already built in DIR; nothing is configured or built
#   --out FILE   also write the results table to FILE (default DIR/bench-results.md)
#   --only NAMES only the cases named, comma-separated (a-full,e-sets,e-half); the targets that
#                compare two cases are judged when both ran
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=7
KEEP=0
MICRO=0
BUILD="$ROOT/build-bench"
BIN=""
OUT=""
ONLY=""
JOBS=${JOBS:-8}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --micro) MICRO=1; shift ;;
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --bin) BIN=$(realpath -m "$2"); shift 2 ;;
    --out) OUT=$(realpath -m "$2"); shift 2 ;;
    --only) ONLY=",$2,"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: --runs needs a whole number" >&2; exit 2; }

say() { printf '%s\n' "$*" >&2; }

# ---- tools: hyperfine for the timings, GNU time for the peak memory ----
apt_install() {
  if command -v apt-get >/dev/null 2>&1; then
    say "installing $* ..."
    apt-get install -y "$@" >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y "$@" >/dev/null 2>&1; } || true
  fi
}
command -v hyperfine >/dev/null 2>&1 || apt_install hyperfine
[[ -x /usr/bin/time ]] || apt_install time
if [[ ! -x /usr/bin/time ]]; then
  say "bench/run.sh: GNU time (/usr/bin/time) is needed for the peak memory; install 'time'"
  exit 1
fi
HYPERFINE=0
command -v hyperfine >/dev/null 2>&1 && HYPERFINE=1
((HYPERFINE)) || say "hyperfine not found: timing with /usr/bin/time (10 ms resolution)"

# ---- the programs ----
if [[ -z "$BIN" ]]; then
  if ((MICRO)) && ! ls /usr/lib/*/cmake/benchmark >/dev/null 2>&1 &&
      ! ls /usr/lib/cmake/benchmark >/dev/null 2>&1; then
    apt_install libbenchmark-dev
  fi
  GEN=()
  command -v ninja >/dev/null 2>&1 && GEN=(-G Ninja)
  say "configuring $BUILD (Release) ..."
  cmake -S "$ROOT" -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DTABULOR_TESTS=OFF \
    -DTABULOR_BENCH=ON >/dev/null
  TARGETS=(Tabulor harmake tabulor_datasize tabulor_readinto)
  ((MICRO)) && TARGETS+=(tabulor_micro)
  say "building ${TARGETS[*]} ..."
  cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}" >/dev/null
  BIN="$BUILD"
fi
for P in Tabulor harmake tabulor_datasize tabulor_readinto; do
  [[ -x "$BIN/$P" ]] || { say "bench/run.sh: $BIN/$P is missing"; exit 1; }
done
DATA="$BIN/bench-data"
OUT=${OUT:-$BIN/bench-results.md}
mkdir -p "$DATA"
WORK=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  rm -rf "$WORK"
  if ((KEEP == 0)); then rm -rf "$DATA"; fi
}
trap cleanup EXIT

# ---- the cases: name | harmake kind and options | the two mappings | what it is [| the refusal
# that the run must end with, exit code 1, instead of its table] ----
CASES=(
  "a-full|bench-full --mb 1024|COM2SEC IND2SEC|full RE array, 1 GB on file"
  "b-double|bench-double --mb 1024|COM2SEC IND2SEC|full DE array, 1 GB on file"
  "c-sparse|bench-sparse --nonzeros 30000000|COM2SEC IND2SEC|sparse RE, 30 million non-zeros"
  "d-v3|bench-v3 --mb 512|COM2SEC IND2SEC|version-3 RE array, 512 MB"
  "e-sets|bench-sets --size 1000000 --middle 100000|L2M R2M|L, R 1,000,000, M 100,000"
  "e-half|bench-sets --size 500000 --middle 50000|L2M R2M|L, R 500,000, M 50,000"
  "f-headers|bench-headers --count 10000|COM2SEC IND2SEC|10,000 small headers"
  "g-names|bench-names --size 200000|L2M R2M|200,000 names of 12 onto 200,000"
  "g-crafted|bench-crafted --size 200000|L2M R2M|the same, names crafted to collide"
  "h-empty|bench-empty --count 100|COM2SEC IND2SEC|100 empty 1 x 268,435,454 mappings"
  "i-scattered|bench-scattered --count 8|COM2SEC IND2SEC|8 headers of 1 GB, 512 values 2 MB apart"
  "j-strided|bench-strided --count 2 --size 204800|COM2SEC IND2SEC|2 full RE of 800 MB, a value a page"
  "k-strided-int|bench-strided-int --count 2 --size 200000|COM2SEC IND2SEC|2 2I of 200,000 x 1,024, column 1"
  "l-spread|bench-spread --count 2 --size 204800|COM2SEC IND2SEC|2 sparse RE of 800 MB, a value a page"
  "m-blocks|bench-blocks --count 1 --size 1400|COM2SEC IND2SEC|2 KB blocks 2 MB apart, 2.8 GB"
  "n-labels|bench-labels --count 1 --size 8000000|COM2SEC IND2SEC|6 dimensions of one list of 8 M names|Too many values in V3 data"
)

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print 0; else print v[int((NR + 1) / 2)]}'; }

# Wall seconds of one run of the command, its output thrown away.
time_once() {
  if ((HYPERFINE)); then
    # A case that must be refused ends with exit code 1, checked before it is timed.
    hyperfine -N -i -r 1 --export-csv "$WORK/one.csv" --output null "$(printf '%q ' "$@")" \
      >/dev/null 2>&1
    awk -F, 'NR == 2 {print $2}' "$WORK/one.csv"
  else
    /usr/bin/time -f '%e' -o "$WORK/one.time" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$WORK/one.time"
  fi
}

# Peak resident memory of one run, in KB.
rss_once() {
  /usr/bin/time -f '%M' -o "$WORK/one.rss" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$WORK/one.rss"
}

machine() {
  local Thp Mem
  Thp=$(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)
  Mem=$(awk '/^MemTotal:/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)
  printf 'nproc %s, memory %s, kernel %s, transparent huge pages: %s, load %s\n' \
    "$(nproc)" "$Mem" "$(uname -r)" "$Thp" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# Adds "what ok" or "**what missed**" to the case's verdict; 1 means the target holds.
Check() {
  if [[ "$2" == 1 ]]; then
    Verdict+="$1 ok; "
  else
    Verdict+="**$1 missed**; "
    FAILED=1
  fi
}

say "machine: $(machine)"
{
  echo "# Tabulor whole-process benchmark"
  echo
  echo "Machine: $(machine)"
  echo "Runs: $RUNS of each command per case, interleaved, warm page cache; medians."
  echo
  echo "| case | what | file MB | data MB | cat ms | keep ms | Tabulor ms | ÷ cat | ÷ keep |" \
    "peak RSS MB | RSS − data MB | targets |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
} >"$WORK/table.md"

declare -A TIME
FAILED=0
# The value of option Opt (--count, --size) in a harmake command line, 1 when it is not there.
OptionOf() {
  local V
  V=$(awk -v O="$2" '{for (I = 1; I < NF; I++) if ($I == O) print $(I + 1)}' <<<"$1")
  echo "${V:-1}"
}

for C in "${CASES[@]}"; do
  IFS='|' read -r Name Make Maps What Refusal <<<"$C"
  [[ -z "$ONLY" || "$ONLY" == *",$Name,"* ]] || continue
  File="$DATA/$Name.har"
  # shellcheck disable=SC2086
  if [[ ! -f "$File" || "$(cat "$DATA/$Name.args" 2>/dev/null)" != "$Make" ]]; then
    say "making $Name: harmake $Make"
    "$BIN/harmake" ${Make%% *} "$File" ${Make#* } >/dev/null
    echo "$Make" >"$DATA/$Name.args"
  fi
  read -r Map1 Map2 <<<"$Maps"
  Csv="$WORK/$Name.csv"
  Run=("$BIN/Tabulor" "$File" "$Map1" "$Map2" "$Csv")
  if [[ -n "$Refusal" ]]; then
    Code=0
    "${Run[@]}" >"$WORK/console.txt" 2>&1 || Code=$?
    if [[ $Code != 1 ]] || ! grep -q "^Error: .*$Refusal" "$WORK/console.txt"; then
      say "bench/run.sh: Tabulor did not refuse $Name with \"$Refusal\":"
      cat "$WORK/console.txt" >&2; exit 1
    fi
  elif ! "${Run[@]}" >"$WORK/console.txt" 2>&1 || ! grep -q "^Finished OK" "$WORK/console.txt"; then
    say "bench/run.sh: Tabulor failed on $Name:"; cat "$WORK/console.txt" >&2; exit 1
  fi
  Sizes=$("$BIN/tabulor_datasize" "$File" 2>/dev/null || true)
  Model=$(sed -n 's/.*model=\([0-9]*\).*/\1/p' <<<"$Sizes")
  Stores=$(sed -n 's/.*stores=\([0-9]*\).*/\1/p' <<<"$Sizes")
  Model=${Model:-0}
  Stores=${Stores:-0}
  say "timing $Name ($RUNS runs) ..."
  cat "$File" >/dev/null  # warm the page cache
  "$BIN/tabulor_readinto" "$File" >/dev/null
  : >"$WORK/cat" ; : >"$WORK/keep" ; : >"$WORK/tab" ; : >"$WORK/rss"
  for ((R = 1; R <= RUNS; R++)); do
    time_once cat "$File" >>"$WORK/cat"
    time_once "$BIN/tabulor_readinto" "$File" >>"$WORK/keep"
    time_once "${Run[@]}" >>"$WORK/tab"
    rss_once "${Run[@]}" >>"$WORK/rss"
  done
  FileMB=$(awk -v B="$(stat -c %s "$File")" 'BEGIN {printf "%.0f", B / 1048576}')
  CatMs=$(median <"$WORK/cat" | awk '{printf "%.0f", $1 * 1000}')
  KeepMs=$(median <"$WORK/keep" | awk '{printf "%.0f", $1 * 1000}')
  TabS=$(median <"$WORK/tab")
  TabMs=$(awk -v T="$TabS" 'BEGIN {printf "%.0f", T * 1000}')
  TIME[$Name]=$TabS
  RssKB=$(median <"$WORK/rss")
  read -r DataMB RssMB OverMB RatioCat RatioKeep <<<"$(awk -v M="$Model" -v S="$Stores" \
    -v K="$RssKB" -v T="$TabMs" -v C="$CatMs" -v P="$KeepMs" 'BEGIN {
      D = (M + S) / 1048576; R = K / 1024;
      printf "%.0f %.0f %.0f %.2f %.2f", D, R, R - D, (C > 0 ? T / C : 0), (P > 0 ? T / P : 0) }')"
  Verdict=""
  if [[ $Name == j-* || $Name == k-* || $Name == l-* ]]; then
    # Values that the file spreads a page of 4 KB apart cost that page each, and nothing more.
    Values=$(( $(OptionOf "$Make" --count) * $(OptionOf "$Make" --size) ))
    Check "RSS ≤ 64 MB + 4 KB a value" \
      "$(awk -v R="$RssKB" -v V="$Values" 'BEGIN {print (R <= 65536 + 4 * V) ? 1 : 0}')"
    Check "≤ 5 s" "$(awk -v T="$TabS" 'BEGIN {print (T <= 5) ? 1 : 0}')"
  elif [[ $Name == m-* ]]; then
    # A 2 KB block of values costs its page, not a huge page.
    Check "RSS ≤ 128 MB" "$(awk -v R="$RssMB" 'BEGIN {print (R <= 128) ? 1 : 0}')"
    Check "≤ 0.2 s" "$(awk -v T="$TabS" 'BEGIN {print (T <= 0.2) ? 1 : 0}')"
  elif [[ -n "$Refusal" ]]; then
    # Refused on its data once its lists are in: what they take is on the run's account.
    Check "≤ 10 s" "$(awk -v T="$TabS" 'BEGIN {print (T <= 10) ? 1 : 0}')"
  elif [[ $Name == h-* || $Name == i-* ]]; then
    # The data that the model counts are blocks the file never fills, or fills at a few places
    # far apart: what the run holds and takes must stay small however large they are.
    Check "RSS ≤ 64 MB" "$(awk -v R="$RssMB" 'BEGIN {print (R <= 64) ? 1 : 0}')"
    Check "≤ 0.2 s" "$(awk -v T="$TabS" 'BEGIN {print (T <= 0.2) ? 1 : 0}')"
  else
    Check "RSS ≤ data + 64 MB" "$(awk -v O="$OverMB" 'BEGIN {print (O <= 64) ? 1 : 0}')"
    Check "≤ 5 s" "$(awk -v T="$TabS" 'BEGIN {print (T <= 5) ? 1 : 0}')"
  fi
  if [[ $Name == a-* || $Name == b-* ]]; then
    Check "≤ 3 × cat" "$(awk -v R="$RatioCat" 'BEGIN {print (R <= 3) ? 1 : 0}')"
  fi
  if [[ $Name == e-sets ]]; then
    Check "≤ 0.55 s" "$(awk -v T="$TabS" 'BEGIN {print (T <= 0.55) ? 1 : 0}')"
  fi
  if [[ $Name == g-crafted && -n "${TIME[g-names]:-}" ]]; then
    Check "≤ 2 × g-names" \
      "$(awk -v T="$TabS" -v N="${TIME[g-names]}" 'BEGIN {print (T <= 2 * N) ? 1 : 0}')"
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$Name" "$What" \
    "$FileMB" "$DataMB" "$CatMs" "$KeepMs" "$TabMs" "$RatioCat" "$RatioKeep" "$RssMB" \
    "$OverMB" "${Verdict%; }" >>"$WORK/table.md"
done

{
  echo
  if [[ -n "${TIME[e-sets]:-}" && -n "${TIME[e-half]:-}" ]]; then
    Growth=$(awk -v A="${TIME[e-sets]}" -v B="${TIME[e-half]}" 'BEGIN {printf "%.2f", A / B}')
    GrowthOk="ok"
    awk -v G="$Growth" 'BEGIN {exit !(G <= 2.2)}' || { GrowthOk="**missed**"; FAILED=1; }
    echo "Doubling every set of case e (e-half to e-sets) multiplies Tabulor's time by $Growth" \
      "(target ≤ 2.2: $GrowthOk)."
  fi
  if [[ -n "${TIME[g-crafted]:-}" && -n "${TIME[g-names]:-}" ]]; then
    Crafted=$(awk -v A="${TIME[g-crafted]}" -v B="${TIME[g-names]}" 'BEGIN {printf "%.2f", A / B}')
    echo "Crafted names (g-crafted) take $Crafted × the time of ordinary ones (g-names)."
  fi
  echo
  echo "cat: \`cat FILE > /dev/null\`, the machine's reading limit. keep: tabulor_readinto," \
    "the file read straight into one fresh huge-page block of its size, the floor of any" \
    "reader that keeps the bytes. data: what the file's data takes in memory as Tabulor holds" \
    "it (tabulor_datasize: the headers and their blocks, plus the copies that the set and map" \
    "stores make of names and entries)."
  echo "Ended with load $(cut -d' ' -f1-3 /proc/loadavg)."
} >>"$WORK/table.md"

cat "$WORK/table.md"
cp "$WORK/table.md" "$OUT"
say "results written to $OUT"

if ((MICRO)); then
  if [[ -x "$BIN/tabulor_micro" ]]; then
    "$BIN/tabulor_micro" --benchmark_min_time=0.5
  else
    say "tabulor_micro was not built (Google Benchmark missing)"
  fi
fi
exit "$FAILED"
