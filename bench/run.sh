#!/usr/bin/env bash
# Builds Pellwyn with its benchmark program, makes the test trees in a temporary folder and
# times Pellwyn's own code paths beside du and xorriso on the same data, alternating the two
# (A B A B ...). Prints medians, the ratio Pellwyn / reference and peak memory.
#
#   bench/run.sh                 all rows, warm page cache, then cold where caches can be dropped
#   RUNS=5 BURN_RUNS=3 MEM_RUNS=2 COLD_RUNS=2 bench/run.sh
#   BENCH_TMP=/var/tmp bench/run.sh   where the trees and images go (about 7 GB free needed)
#   NO_BUILD=1 bench/run.sh      use the program built already
#   WINDOW_VERIFY_ONLY=1 bench/run.sh   only the verification through the window (offscreen, Xvfb)
#   BLURAY_ONLY=1 bench/run.sh   only the BD-R burns with and without stream recording
#   IMAGE_ONLY=1 bench/run.sh    only the burn of a disc image file
#   LARGE_STALL_ONLY=1 bench/run.sh   only the window's stall verifying one 500 MB file on a slow drive
#   MANY_ONLY=1 bench/run.sh     only the burn of 200,000 small files against genisoimage -udf
#   SUMS_ONLY=1 bench/run.sh     only the burn of the 2.2 GB mixed tree and its check
#   VERIFY_MANY_ONLY=1 bench/run.sh   only the verification of 100,000 small files against xorriso -compare_r
#   COPIES_ONLY=1 bench/run.sh   only three copies at once against three burns one after another
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLWYN_BUILD_DIR:-$here/build}"
runs="${RUNS:-5}"
burn_runs="${BURN_RUNS:-3}"
mem_runs="${MEM_RUNS:-2}"
cold_runs="${COLD_RUNS:-2}"

for tool in du xorriso /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian packages coreutils, xorriso, time)" >&2; exit 2; }
done
if [ -z "${NO_BUILD:-}" ]; then
  PELLWYN_BUILD_DIR="$build" "$here/scripts/build.sh" -DPELLWYN_BENCH=ON >&2
fi
bench="$build/bench/pellwyn_bench"
[ -n "${BLURAY_ONLY:-}${IMAGE_ONLY:-}${SUMS_ONLY:-}" ] || [ -x "$bench" ] || { echo "bench: $bench was not built" >&2; exit 2; }

work="$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/pellwyn-bench.XXXXXX")"
source "$here/tests/xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
log="$work/log"
: >"$log"

# Cold runs need the page cache dropped, which only root may do.
can_drop=0
if [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then can_drop=1; fi
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# measure KEY CMD...: runs CMD under /usr/bin/time; appends seconds and peak KiB to
# $work/KEY.s and $work/KEY.kb and the program's stdout to $work/KEY.out. A failing run
# ends the benchmark: a figure of a run that did not do its work means nothing.
measure() {
  local key="$1"
  shift
  local out="$work/$key.last"
  if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$out" 2>>"$log"; then
    echo "bench: $key failed: $*" >&2
    cat "$out" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  read -r seconds kib <"$work/time"
  echo "$seconds" >>"$work/$key.s"
  echo "$kib" >>"$work/$key.kb"
  cat "$out" >>"$work/$key.out"
}

# median FILE: the median of the numbers in FILE, one a line.
median() { sort -g "$1" | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2}'; }
# field KEY NAME: the values of NAME=... in the program's output lines of KEY, one a line.
field() { grep -o "$2=[-0-9.]*" "$work/$1.out" | cut -d= -f2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a/b; else print "n/a"}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r != "n/a" && r <= t) ? "met" : "MISSED"}'; }

rows=()
# print_rows: the table of the rows gathered so far, between blank lines.
print_rows() {
  echo
  echo "| Work | Reference | Pellwyn | Reference | Ratio | Target | |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
}
# row WORK REFERENCE KEY_P KEY_R TARGET: a timing row from the medians of two keys.
row() {
  local p r q
  p="$(median "$work/$3.s")"
  r="$(median "$work/$4.s")"
  q="$(ratio "$p" "$r")"
  if [ "$5" = "-" ]; then
    rows+=("| $1 | $2 | $p s | $r s | $q | — | — |")
  else
    rows+=("| $1 | $2 | $p s | $r s | $q | ≤ $5 | $(verdict "$q" "$5") |")
  fi
}

# --- The verification through the window, against the same verification without it --------
# pellwyn_window_verify runs TFormBurn::VerifyBurnedFiles on the shown window; pellwyn_bench
# verify runs the same listing, sorting and comparing without it. Both on one image of 20,000
# small files in 2,000 folders; the figures are each program's own time of the verification
# (ms=), not of the whole process, whose start-up differs (the window measures its folder).
window_verify_rows() {
  local window="$build/bench/pellwyn_window_verify"
  [ -x "$window" ] || { echo "bench: $window was not built" >&2; exit 2; }
  echo "bench: the verification through the window" >&2
  "$bench" make-many "$work/w20k" 20000 2000 >/dev/null
  "$bench" burn "$work/w20k" "$work/w20k.iso" >/dev/null
  local display=""
  if command -v Xvfb >/dev/null; then
    start_xvfb "$work" 1024x768x24 || { echo "bench: Xvfb did not start" >&2; exit 1; }
    display="$DISPLAY"
  fi
  wv() {  # wv KEY CMD...: the program's own ms of one run, appended to $work/KEY.ms
    local k="$1"
    shift
    "$@" >"$work/$k.last" 2>>"$log" || { echo "bench: failed: $*" >&2; cat "$work/$k.last" >&2; exit 1; }
    grep -o 'ms=[0-9.]*' "$work/$k.last" | head -n 1 | cut -d= -f2 >>"$work/$k.ms"
  }
  for ((i = 0; i < runs; i++)); do
    wv wv.r "$bench" verify "$work/w20k" "$work/w20k.iso"
    wv wv.off env QT_QPA_PLATFORM=offscreen "$window" "$work/w20k" "$work/w20k.iso"
    if [ -n "$display" ]; then
      wv wv.r "$bench" verify "$work/w20k" "$work/w20k.iso"
      wv wv.x env QT_QPA_PLATFORM=xcb DISPLAY="$display" "$window" "$work/w20k" "$work/w20k.iso"
    fi
  done
  stop_xvfb
  local r p q where
  r="$(median "$work/wv.r.ms")"
  for platform in off x; do
    [ -f "$work/wv.$platform.ms" ] || continue
    p="$(median "$work/wv.$platform.ms")"
    q="$(ratio "$p" "$r")"
    where="offscreen"
    [ "$platform" = x ] && where="Xvfb"
    rows+=("| Verification of 20,000 small files in 2,000 folders through the window ($where) | the same verification without the window (pellwyn_bench verify) | $(awk -v m="$p" 'BEGIN {printf "%.2f", m / 1000}') s | $(awk -v m="$r" 'BEGIN {printf "%.2f", m / 1000}') s | $q | ≤ 2.0 | $(verdict "$q" 2.0) |")
  done
}

# --- A BD-R burn with and without stream recording ------------------------------------------
# pellwyn-cli burns the same 400 MB folder to a blank BD-R in the virtual recorder, which takes
# WRITEs at a modelled 12x, and at half of it while it verifies what it writes (defect
# management, PELLWYN_BD_DEFECT_MANAGEMENT=on). Alternated; whole-process wall clock.
bluray_rows() {
  local cli="$build/src/cli/pellwyn-cli" vdrive="$build/tests/vdrive/libpellwyn_vdrive.so"
  [ -x "$cli" ] && [ -f "$vdrive" ] || { echo "bench: pellwyn-cli or the virtual recorder was not built" >&2; exit 2; }
  echo "bench: BD-R burns on the virtual recorder at 12x" >&2
  mkdir -p "$work/bd/src" "$work/bd/drive"
  for i in 1 2 3 4; do head -c 100000000 /dev/urandom >"$work/bd/src/part$i.bin"; done
  bd() {  # bd KEY on|off
    rm -f "$work/bd/drive/state"*
    measure "$1" env LD_PRELOAD="$vdrive" VDRIVE_STATE="$work/bd/drive/state" VDRIVE_PROFILE=bd-r \
      VDRIVE_FAULTS=speed_x=12 PELLWYN_IMAGE_RECORDERS= PELLWYN_BD_DEFECT_MANAGEMENT="$2" \
      "$cli" burn "$work/bd/src" --quiet
  }
  for ((i = 0; i < burn_runs; i++)); do
    bd bd.stream off
    bd bd.defect on
  done
  row "BD-R burn of 400 MB on the virtual recorder at 12x, stream recording on" "the same with defect management (stream recording off)" bd.stream bd.defect -
  rm -rf "$work/bd"
}

# --- A disc image file burnt as it is ---------------------------------------------------
# pellwyn-cli burn-image writes a 1 GB image (made by xorriso from four 250 MB files) to an
# image recorder; the reference is xorriso's cdrecord emulation writing the same image to
# the same file (-nopad: the same bytes). Alternated; whole-process wall clock.
image_rows() {
  local cli="$build/src/cli/pellwyn-cli"
  [ -x "$cli" ] || { echo "bench: pellwyn-cli was not built" >&2; exit 2; }
  echo "bench: burn of a 1 GB disc image" >&2
  mkdir -p "$work/img/src"
  for i in 1 2 3 4; do head -c 250000000 /dev/urandom >"$work/img/src/part$i.bin"; done
  xorriso -as mkisofs -quiet -J -R -o "$work/img/in.iso" "$work/img/src" 2>>"$log"
  rm -rf "$work/img/src"
  for ((i = 0; i < burn_runs; i++)); do
    rm -f "$work/img/out.iso"
    measure img.p env PELLWYN_IMAGE_RECORDERS="$work/img/out.iso" "$cli" burn-image "$work/img/in.iso" --quiet
    cmp -s "$work/img/in.iso" "$work/img/out.iso" || { echo "bench: burn-image wrote another image" >&2; exit 1; }
    rm -f "$work/img/out.iso"
    measure img.r xorriso -as cdrecord -nopad dev="stdio:$work/img/out.iso" "$work/img/in.iso"
  done
  row "Burn a 1 GB disc image file to an image recorder" "xorriso -as cdrecord, the same image to the same file" img.p img.r 1.0
  rm -rf "$work/img"
}

# --- Three copies at once ------------------------------------------------------------
# One folder of 200 MB (a few large files and 2,000 small ones) to three virtual DVD-R
# drives writing at a modelled 16x (22 MB/s): pellwyn-cli burn with three --recorder
# against three pellwyn-cli burns one after another, fresh media for every run. Then the
# same three at once with one drive at 1.6x, against that drive's burn alone.
copies_rows() {
  local cli="$build/src/cli/pellwyn-cli" vdrive="$build/tests/vdrive/libpellwyn_vdrive.so" c="$work/copies"
  [ -x "$cli" ] && [ -f "$vdrive" ] || { echo "bench: pellwyn-cli or the virtual recorder was not built" >&2; exit 2; }
  echo "bench: three copies at once on virtual DVD-R drives" >&2
  mkdir -p "$c/src/big" "$c/drives"
  for i in 1 2 3; do head -c 60000000 /dev/urandom >"$c/src/big/part$i.bin"; done
  "$bench" make-many "$c/src/small" 2000 100 >/dev/null
  local env=(env LD_PRELOAD="$vdrive" VDRIVE_STATE="$c/drives/state" VDRIVE_DRIVES=3 VDRIVE_PROFILE=dvd-r
             PELLWYN_IMAGE_RECORDERS=)
  fresh() { rm -f "$c/drives/"state*; }
  local i
  for ((i = 0; i < burn_runs; i++)); do
    fresh
    measure copies.p "${env[@]}" VDRIVE_FAULTS=speed_x=16 \
      "$cli" burn "$c/src" --recorder /dev/sr0 --recorder /dev/sr1 --recorder /dev/sr2 --quiet
    fresh
    measure copies.r "${env[@]}" VDRIVE_FAULTS=speed_x=16 bash -c \
      'for d in 0 1 2; do "$0" burn "$1" --recorder /dev/sr$d --quiet || exit 1; done' "$cli" "$c/src"
    fresh
    measure copies.slow "${env[@]}" VDRIVE_FAULTS=speed_x=16 VDRIVE_FAULTS_1=speed_x=1.6 \
      "$cli" burn "$c/src" --recorder /dev/sr0 --recorder /dev/sr1 --recorder /dev/sr2 --quiet
    fresh
    measure copies.slow1 "${env[@]}" VDRIVE_FAULTS=speed_x=1.6 "$cli" burn "$c/src" --recorder /dev/sr0 --quiet
  done
  row "Three copies of 200 MB at once, virtual DVD-R drives at 16x" "three burns one after another" copies.p copies.r 0.45
  row "The same with one drive at 1.6x" "that drive's burn alone" copies.slow copies.slow1 -
  rm -rf "$c"
}

# --- The burn of a 2.2 GB mixed tree with its sums, and its check ----------------------
# 4 large files (450 MB), 100 medium (4 MB) and 20,000 small ones (0 to 2 KiB): pellwyn-cli
# burn to an image recorder (MD5 sums of every file and of the session, the image synced)
# against xorriso's mkisofs emulation without and with sums (--md5), genisoimage with UDF
# and cat of every file into one file, each followed by sync; then pellwyn-cli check of
# that image (the session's sum and every file's) against xorriso's check of every
# file's sum. Alternated; whole-process wall clock.
sums_rows() {
  local cli="$build/src/cli/pellwyn-cli" m="$work/mixed"
  [ -x "$cli" ] || { echo "bench: pellwyn-cli was not built" >&2; exit 2; }
  command -v genisoimage >/dev/null || { echo "bench: genisoimage is missing (Debian package genisoimage)" >&2; exit 2; }
  echo "bench: burn and check of the 2.2 GB mixed tree" >&2
  mkdir -p "$m/large" "$m/medium"
  for i in 1 2 3 4; do head -c 450000000 /dev/urandom >"$m/large/part$i.bin"; done
  for i in $(seq 1 100); do head -c 4000000 /dev/urandom >"$m/medium/m$i.bin"; done
  "$bench" make-many "$m/small" 20000 200 >/dev/null
  for ((i = 0; i < burn_runs; i++)); do
    rm -f "$work/s.iso"
    measure sums.p env PELLWYN_IMAGE_RECORDERS="$work/s.iso" "$cli" burn "$m" --quiet
    rm -f "$work/s.r.iso"
    measure sums.r xorriso -as mkisofs -quiet -J -R -o "$work/s.r.iso" "$m"
    rm -f "$work/s.r.iso"
    measure sums.r5 xorriso -as mkisofs -quiet --md5 -J -R -o "$work/s.r.iso" "$m"
    rm -f "$work/s.r.iso"
    measure sums.g sh -c 'genisoimage -quiet -J -R -udf -o "$1" "$2" && sync' - "$work/s.r.iso" "$m"
    rm -f "$work/s.r.iso"
    measure sums.c sh -c 'find "$2" -type f -exec cat {} + >"$1" && sync' - "$work/s.r.iso" "$m"
    rm -f "$work/s.r.iso"
  done
  row "Burn 2.2 GB mixed tree (4 large, 100 medium, 20,000 small files), MD5 sums" "xorriso -as mkisofs -J -R" sums.p sums.r 1.0
  row "The same burn" "xorriso -as mkisofs --md5 -J -R" sums.p sums.r5 0.4
  row "The same burn" "genisoimage -J -R -udf + sync" sums.p sums.g 1.5
  row "The same burn" "cat of every file into one file + sync" sums.p sums.c 2.0
  for ((i = 0; i < runs; i++)); do
    measure check.p env PELLWYN_IMAGE_RECORDERS="$work/s.iso" "$cli" check
    measure check.r xorriso -md5 on -indev "stdio:$work/s.iso" -check_md5_r FAILURE / --
  done
  grep -q "All checksums match: 20104 files and the session" "$work/check.p.out" || { echo "bench: check found differences" >&2; exit 1; }
  grep -q "File contents and their MD5 checksums match." "$work/check.r.last" "$log" || { echo "bench: xorriso found differences" >&2; exit 1; }
  row "pellwyn-cli check of that image, 2.2 GB (the session's sum and every file's)" "xorriso -md5 on -check_md5_r" check.p check.r 0.6
  rm -rf "$m" "$work/s.iso"
}

# --- The verification of 100,000 small files ---------------------------------------------
# 100,000 files of 0 to 2 KiB in 1,000 folders, burnt once by pellwyn-cli to an image recorder;
# then pellwyn-cli verify of that folder (listing both trees, the sort, every file's bytes)
# against xorriso -compare_r of the same folder and image. Alternated; whole-process wall
# clock and peak memory.
verify_many_rows() {
  local cli="$build/src/cli/pellwyn-cli" v="$work/vmany"
  [ -x "$cli" ] || { echo "bench: pellwyn-cli was not built" >&2; exit 2; }
  echo "bench: verification of 100,000 small files" >&2
  "$bench" make-many "$v" 100000 1000 >/dev/null
  rm -f "$work/v.iso"
  env PELLWYN_IMAGE_RECORDERS="$work/v.iso" "$cli" burn "$v" --quiet >/dev/null 2>>"$log"
  for ((i = 0; i < runs; i++)); do
    measure vmany.p env PELLWYN_IMAGE_RECORDERS="$work/v.iso" "$cli" verify "$v"
    measure vmany.r xorriso -indev "stdio:$work/v.iso" -compare_r "$v" /
    grep -q "match as far as expectable" "$work/vmany.r.last" "$log" || { echo "bench: xorriso found differences" >&2; exit 1; }
  done
  [ "$(grep -c "All files seems be ok" "$work/vmany.p.out")" = "$runs" ] || { echo "bench: pellwyn-cli verify found differences" >&2; exit 1; }
  row "Verify 100,000 small files in 1,000 folders against their image (time)" "xorriso -compare_r" vmany.p vmany.r 0.5
  local p r q
  p="$(median "$work/vmany.p.kb")"
  r="$(median "$work/vmany.r.kb")"
  q="$(ratio "$p" "$r")"
  rows+=("| Peak memory of that verification | xorriso -compare_r, same folder and image | $(awk -v k="$p" 'BEGIN {printf "%.0f", k / 1024}') MiB | $(awk -v k="$r" 'BEGIN {printf "%.0f", k / 1024}') MiB | $q | ≤ 1.2 | $(verdict "$q" 1.2) |")
  rm -rf "$v" "$work/v.iso"
}

if [ -n "${VERIFY_MANY_ONLY:-}" ]; then
  verify_many_rows
  print_rows
  echo "Medians of $runs runs each, alternated; times are whole-process wall clock, memory the peak resident set."
  exit 0
fi

if [ -n "${SUMS_ONLY:-}" ]; then
  sums_rows
  print_rows
  echo "Medians of $burn_runs burns and $runs checks each, alternated; times are whole-process wall clock."
  exit 0
fi

if [ -n "${COPIES_ONLY:-}" ]; then
  copies_rows
  print_rows
  echo "Medians of $burn_runs runs each, alternated; times are whole-process wall clock."
  exit 0
fi

if [ -n "${IMAGE_ONLY:-}" ]; then
  image_rows
  print_rows
  echo "Medians of $burn_runs runs each, alternated; times are whole-process wall clock."
  exit 0
fi

# stall_runs SOURCE FAULTS KEY RUNS: verified burns of SOURCE by the window bench on a virtual
# DVD-R with FAULTS, alternating the drive calls aside (as shipped) and on the window's thread;
# each run's longest stall of the window's events goes to $work/KEY.aside and $work/KEY.in-place.
stall_runs() {
  local source="$1" faults="$2" key="$3" n="$4" mode flag i
  local window_bench="$build/bench/pellwyn_window_bench" vdrive="$build/tests/vdrive/libpellwyn_vdrive.so"
  mkdir -p "$work/drive"
  for i in $(seq 1 "$n"); do
    for mode in aside in-place; do
      rm -f "$work/drive/state"
      flag=""; [ "$mode" = in-place ] && flag="--in-place"
      LD_PRELOAD="$vdrive" VDRIVE_STATE="$work/drive/state" VDRIVE_PROFILE=dvd-r VDRIVE_FAULTS="$faults" \
        PELLWYN_IMAGE_RECORDERS= QT_QPA_PLATFORM=offscreen "$window_bench" "$source" $flag >"$work/stall.last" 2>>"$log" ||
        { echo "bench: the window's burn on the drive failed" >&2; cat "$work/stall.last" >&2; exit 1; }
      grep -o 'max_stall_ms=[0-9]*' "$work/stall.last" | cut -d= -f2 >>"$work/$key.$mode"
    done
  done
}

# The window on a drive whose reads are slowed (2 ms more for each READ, libisoburn's 64 KiB):
# a verified burn of one 500 MB file, whose comparison is the long part; how long the window's
# thread went without its events, with the drive calls and the reading aside (as shipped)
# and on the window's thread.
large_stall_row() {
  local window_bench="$build/bench/pellwyn_window_bench" vdrive="$build/tests/vdrive/libpellwyn_vdrive.so"
  { [ -x "$window_bench" ] && [ -f "$vdrive" ]; } || { echo "bench: the window bench or the virtual recorder was not built" >&2; return; }
  echo "bench: the window verifying one large file on a slow drive" >&2
  mkdir -p "$work/large" "$work/drive"
  head -c 500000000 /dev/urandom >"$work/large/large.bin"
  stall_runs "$work/large" read_delay_ms=2 large "${LARGE_STALL_RUNS:-1}"
  rm -rf "$work/large" "$work/drive"
  local a b
  a="$(median "$work/large.aside")"
  b="$(median "$work/large.in-place")"
  rows+=("| Longest time the window's thread went without its events, verified burn of one 500 MB file on a drive with slowed reads (virtual DVD-R, 2 ms a READ) | the same, drive calls and reading on the window's thread | $a ms | $b ms | $(ratio "$a" "$b") | ≤ 250 ms | $(awk -v a="$a" 'BEGIN {print (a <= 250) ? "met" : "MISSED"}') |")
}

if [ -n "${LARGE_STALL_ONLY:-}" ]; then
  large_stall_row
  print_rows
  echo "Medians of ${LARGE_STALL_RUNS:-1} runs each, alternated."
  exit 0
fi

if [ -n "${BLURAY_ONLY:-}" ]; then
  bluray_rows
  print_rows
  echo "Medians of $burn_runs runs each, alternated; times are whole-process wall clock."
  exit 0
fi

if [ -n "${WINDOW_VERIFY_ONLY:-}" ]; then
  window_verify_rows
  print_rows
  echo "Medians of $runs runs each, alternated; times are each program's own time of the verification."
  exit 0
fi

# --- Many small files: the burn against genisoimage -udf -------------------------------
# pellwyn_bench burns 200,000 files of 0 to 2 KiB in 20,000 folders (ISO 9660, Joliet, Rock
# Ridge, UDF and MD5 sums) to an image recorder; genisoimage -udf writes the same tree to an
# image file. Alternated; whole-process wall clock and peak memory.
many_rows() {
  command -v genisoimage >/dev/null || { echo "bench: genisoimage is missing (Debian package genisoimage)" >&2; exit 2; }
  [ -d "$work/many" ] || "$bench" make-many "$work/many" 200000 20000 >"$work/many.made"
  echo "bench: burn of 200,000 small files against genisoimage -udf" >&2
  for ((i = 0; i < burn_runs; i++)); do
    rm -f "$work/n.iso"
    measure many.p "$bench" burn "$work/many" "$work/n.iso"
    rm -f "$work/n.iso"
    measure many.g genisoimage -quiet -udf -o "$work/n.iso" "$work/many"
    rm -f "$work/n.iso"
  done
  row "Burn 200,000 small files in 20,000 folders (time)" "genisoimage -udf" many.p many.g 0.7
  local p g q
  p="$(median "$work/many.p.kb")"
  g="$(median "$work/many.g.kb")"
  q="$(ratio "$p" "$g")"
  rows+=("| Peak memory of that burn | genisoimage -udf, same tree | $(awk -v k="$p" 'BEGIN {printf "%.0f", k / 1024}') MiB | $(awk -v k="$g" 'BEGIN {printf "%.0f", k / 1024}') MiB | $q | ≤ 1.0 | $(verdict "$q" 1.0) |")
}

if [ -n "${MANY_ONLY:-}" ]; then
  many_rows
  print_rows
  echo "Medians of $burn_runs runs each, alternated; times are whole-process wall clock, memory the peak resident set."
  exit 0
fi

echo "bench: making test trees in $work" >&2
"$bench" make-many "$work/many" 200000 20000 >"$work/many.made"
"$bench" make-big "$work/big" >"$work/big.made"
many_bytes="$(grep -o 'bytes=[0-9]*' "$work/many.made" | cut -d= -f2)"

# --- FolderSize against du -sb -------------------------------------------------------
size_rows() {
  local tag="$1" n="$2" dropping="$3"
  for ((i = 0; i < n; i++)); do
    ((dropping)) && drop
    measure "size$tag.p" "$bench" size "$work/many"
    ((dropping)) && drop
    measure "size$tag.r" du -sb "$work/many"
  done
  local got
  got="$(field "size$tag.p" bytes | sort -u)"
  [ "$got" = "$many_bytes" ] || { echo "bench: FolderSize answered $got, the tree holds $many_bytes" >&2; exit 1; }
}
echo "bench: folder size" >&2
"$bench" size "$work/many" >/dev/null && du -sb "$work/many" >/dev/null  # one warm-up each
size_rows "" "$runs" 0
row "FolderSize, 200,000 files in 20,000 folders (warm)" "du -sb" size.p size.r 1.0

# --- Burn the 2 GB tree ----------------------------------------------------------------
burn_rows() {
  local tag="$1" n="$2" dropping="$3"
  for ((i = 0; i < n; i++)); do
    rm -f "$work/p.iso"
    ((dropping)) && drop
    measure "burn$tag.p" "$bench" burn "$work/big" "$work/p.iso"
    rm -f "$work/x.iso"
    ((dropping)) && drop
    measure "burn$tag.r" xorriso -outdev "stdio:$work/x.iso" -joliet on -map "$work/big" / -commit
    rm -f "$work/x.iso"
    # Pellwyn records MD5 sums of the session and of every file; so does this one.
    ((dropping)) && drop
    measure "burn$tag.r5" xorriso -md5 on -outdev "stdio:$work/x.iso" -joliet on -map "$work/big" / -commit
    rm -f "$work/x.iso"
  done
}
echo "bench: burn of the 2 GB tree" >&2
burn_rows "" "$burn_runs" 0
row "Burn 2 GB (one 1.5 GB file, 20,000 small files) to an image recorder (warm)" "xorriso -map -commit" burn.p burn.r 0.8
row "The same burn against xorriso recording the same MD5 sums (warm)" "xorriso -md5 on -map -commit" burn.p burn.r5 0.8

# --- Verify the last image Pellwyn wrote against its source ----------------------------
verify_rows() {
  local tag="$1" n="$2" dropping="$3"
  for ((i = 0; i < n; i++)); do
    ((dropping)) && drop
    measure "verify$tag.p" "$bench" verify "$work/big" "$work/p.iso"
    ((dropping)) && drop
    measure "verify$tag.r" xorriso -indev "stdio:$work/p.iso" -compare_r "$work/big" /
    grep -q "match as far as expectable" "$work/verify$tag.r.last" || {
      echo "bench: xorriso found differences" >&2
      exit 1
    }
  done
}
echo "bench: verification" >&2
verify_rows "" "$runs" 0
row "Verify that image against its source (warm)" "xorriso -compare_r" verify.p verify.r 0.6

if ((can_drop)); then
  echo "bench: cold runs" >&2
  size_rows ".cold" "$cold_runs" 1
  row "FolderSize, 200,000 files (cold)" "du -sb" size.cold.p size.cold.r 1.0
  burn_rows ".cold" "$cold_runs" 1
  row "Burn 2 GB (cold)" "xorriso -map -commit" burn.cold.p burn.cold.r 0.8
  row "Burn 2 GB, both with MD5 sums (cold)" "xorriso -md5 on -map -commit" burn.cold.p burn.cold.r5 0.8
  verify_rows ".cold" "$cold_runs" 1
  row "Verify (cold)" "xorriso -compare_r" verify.cold.p verify.cold.r 0.6
fi
rm -f "$work/p.iso"

# --- Peak memory of the burn of 200,000 files -------------------------------------------
echo "bench: burn of 200,000 files" >&2
for ((i = 0; i < mem_runs; i++)); do
  rm -f "$work/m.iso"
  measure mem.p "$bench" burn "$work/many" "$work/m.iso"
  rm -f "$work/m.iso"
  measure mem.r xorriso -outdev "stdio:$work/m.iso" -joliet on -map "$work/many" / -commit
  rm -f "$work/m.iso"
done
mp="$(median "$work/mem.p.kb")"
mr="$(median "$work/mem.r.kb")"
mq="$(ratio "$mp" "$mr")"
mib() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
rows+=("| Peak memory of the burn of 200,000 files | xorriso, same tree | $(mib "$mp") MiB | $(mib "$mr") MiB | $mq | ≤ 1.0 | $(verdict "$mq" 1.0) |")
row "Burn of 200,000 files (time)" "xorriso -map -commit" mem.p mem.r -

# --- Window responsiveness: the longest gap between two progress events ------------------
cat "$work/burn.p.out" "$work/mem.p.out" >"$work/gaps.out"
[ -f "$work/burn.cold.p.out" ] && cat "$work/burn.cold.p.out" >>"$work/gaps.out"
field gaps max_gap_ms >"$work/gaps.ms"
worst="$(sort -g "$work/gaps.ms" | tail -n 1)"
rows+=("| Longest gap between two progress events, worst of all Pellwyn burns (median $(median "$work/gaps.ms") ms) | — | $worst ms | — | — | ≤ 250 ms | $(awk -v w="$worst" 'BEGIN {print (w <= 250) ? "met" : "MISSED"}') |")
field burn.p first_event_ms >"$work/first.big"
field mem.p first_event_ms >"$work/first.many"

# The window on a drive: the virtual recorder with every command slowed, a verified burn
# of a small tree; how long the window's thread went without its events, with the drive
# calls run aside (as shipped) and on the window's thread (as before).
echo "bench: the window on a drive" >&2
window_bench="$build/bench/pellwyn_window_bench"
vdrive="$build/tests/vdrive/libpellwyn_vdrive.so"
if [ -x "$window_bench" ] && [ -f "$vdrive" ]; then
  "$bench" make-many "$work/small" 300 30 >/dev/null
  mkdir -p "$work/drive"
  stall_runs "$work/small" command_delay_ms=20 stall 3
  a="$(median "$work/stall.aside")"
  b="$(median "$work/stall.in-place")"
  rows+=("| Longest time the window's thread went without its events, verified burn of 300 files on a drive (virtual DVD-R, 20 ms a command) | the same, drive calls on the window's thread | $a ms | $b ms | $(ratio "$a" "$b") | ≤ 250 ms | $(awk -v a="$a" 'BEGIN {print (a <= 250) ? "met" : "MISSED"}') |")
fi

large_stall_row
window_verify_rows
bluray_rows
image_rows
many_rows
sums_rows
verify_many_rows
copies_rows

print_rows
echo "Medians of $runs runs (burns: $burn_runs, 200,000-file burns: $mem_runs, cold: $cold_runs), A B A B; times are whole-process wall clock."
echo "Peak memory of the 2 GB burn: Pellwyn $(mib "$(median "$work/burn.p.kb")") MiB, xorriso $(mib "$(median "$work/burn.r.kb")") MiB."
echo "From the start of the write to its first progress event: median $(median "$work/first.big") ms (2 GB tree), $(median "$work/first.many") ms (200,000 files)."
((can_drop)) || echo "Cold runs left out: the page cache cannot be dropped here (needs root)."
echo "Pellwyn phases, verification: $(tail -n 1 "$work/verify.p.out")"
