#!/usr/bin/env bash
# Runs one libFuzzer target: the steps of the deterministic gate (ctests made
# by fuzz/CMakeLists.txt) and the open-ended exploration of `./build.sh fuzz`.
#   gate.sh seeds   MAKER|- WORK                  seed corpus afresh in WORK/seeds
#   gate.sh replay  FUZZER REGRESS WORK           every seed and regression file once
#   gate.sh mutate  FUZZER REGRESS WORK RUNS SEED fixed seed, fixed run count
#   gate.sh explore FUZZER REGRESS WORK SECONDS FINDINGS   random seed, for a time
# The committed REGRESS folder (missing is fine) is only ever read.
set -euo pipefail

# Per input: 10 s is far beyond any sane input (milliseconds) and still ends
# a hang. One allocation over 1 GiB is reported as "malloc limit" with its
# stack, below the process limit of 2 GiB, so a huge allocation is named as such.
LIMITS=(-timeout=10 -malloc_limit_mb=1024 -rss_limit_mb=2048)

# Headless drivers; an allocation that cannot be served returns null, as it
# does outside the sanitizer, so only callers that ignore that fail.
HERE=$(cd "$(dirname "$0")" && pwd)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$HERE/../tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"

# Without address randomisation the target's pointer comparisons, which the
# fuzzer feeds back into its mutations, are the same from run to run.
NORAND=()
if setarch -R true 2>/dev/null; then NORAND=(setarch -R); fi

list_inputs() { # folders... -> every regular file in them, sorted, NUL-separated
  local d
  for d in "$@"; do
    if [ -d "$d" ]; then find "$d" -type f -print0; fi
  done | sort -z
}

fresh_dir() { rm -rf "$1" && mkdir -p "$1"; }

abs() { case $1 in /* | -) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }

step=$1; shift
case "$step" in
  seeds)
    maker=$(abs "$1") work=$(abs "$2")
    fresh_dir "$work/seeds"
    fresh_dir "$work/scratch"
    if [ "$maker" != "-" ]; then
      (cd "$work/scratch" && "$maker" "$work/seeds")
    fi
    echo "seeds: $(find "$work/seeds" -type f | wc -l) files in $work/seeds"
    ;;

  replay)
    fuzzer=$(abs "$1") regress=$(abs "$2") work=$(abs "$3")
    count=$(list_inputs "$work/seeds" "$regress" | tr -cd '\0' | wc -c)
    echo "replaying $count inputs (seeds and $regress)"
    if [ "$count" -eq 0 ]; then exit 0; fi
    fresh_dir "$work/scratch"
    # Given files, libFuzzer runs each once and stops at the first failure.
    list_inputs "$work/seeds" "$regress" |
      (cd "$work/scratch" && xargs -0 "${NORAND[@]}" "$fuzzer" "${LIMITS[@]}") || {
      echo "FAILED: the input named last above (Running: ...) fails; fix it before anything else" >&2
      exit 1
    }
    ;;

  mutate)
    fuzzer=$(abs "$1") regress=$(abs "$2") work=$(abs "$3") runs=$4 seed=$5
    # A temporary copy: the fuzzer adds to its corpus folder.
    fresh_dir "$work/corpus"
    fresh_dir "$work/artifacts"
    fresh_dir "$work/scratch"
    if [ -n "$(ls -A "$work/seeds")" ]; then cp "$work/seeds"/* "$work/corpus/"; fi
    if [ -d "$regress" ]; then
      list_inputs "$regress" | while IFS= read -r -d '' f; do cp "$f" "$work/corpus/regress-$(basename "$f")"; done
    fi
    # Mutations stay within 4 KiB (larger regression inputs were replayed whole above).
    (cd "$work/scratch" && "${NORAND[@]}" "$fuzzer" "${LIMITS[@]}" -seed="$seed" -runs="$runs" -reload=0 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus") || {
      echo "FAILED: mutation found an input that fails, saved in $work/artifacts/:" >&2
      ls -l "$work/artifacts" >&2
      echo "Fix the fault and add the input to $regress/ in the same commit." >&2
      exit 1
    }
    ;;

  explore)
    fuzzer=$(abs "$1") regress=$(abs "$2") work=$(abs "$3") seconds=$4 findings=$(abs "$5")
    # The exploration corpus lives on between runs, so each run starts where the last stopped.
    mkdir -p "$work/explore" "$findings"
    fresh_dir "$work/scratch"
    if [ -n "$(ls -A "$work/seeds")" ]; then cp -n "$work/seeds"/* "$work/explore/"; fi
    if [ -d "$regress" ]; then
      list_inputs "$regress" | while IFS= read -r -d '' f; do cp -n "$f" "$work/explore/regress-$(basename "$f")"; done
    fi
    (cd "$work/scratch" && "$fuzzer" "${LIMITS[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work/explore") || {
      echo "FINDING: saved in $findings/ (crash-*, timeout-*, oom-*, leak-*)." >&2
      echo "Fix the fault, then add the input to $regress/ in the same commit;" >&2
      echo "replay it alone with: $fuzzer <file>" >&2
      exit 1
    }
    ;;

  *)
    echo "usage: $0 seeds|replay|mutate|explore ..." >&2
    exit 2
    ;;
esac
