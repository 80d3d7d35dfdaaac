#!/usr/bin/env bash
# Runs the benchmark rows that the kit's performance targets are set in and
# prints each one's median with its target and whether it holds on this
# machine (holds=1 or holds=0), headed by the processor they ran on. Every
# row times the kit and its reference in turn, so both meet the same load.
#   bench/targets.sh [build-dir]     (default: build-release, configured and
#                                     built here with the benchmarks on)
# Run it on a quiet machine: the verdicts are only as steady as the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-release}
if [ $# -eq 0 ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKANDORIX_TESTS=OFF -DKANDORIX_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" >/dev/null
fi
BUILD=$(cd "$BUILD" && pwd)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export KANDORIX_SOURCE_DIR=$PWD
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# program and the rows of it that carry a target
ROWS=(
  "bench_crc in_turn"
  "bench_screenfx InTurn"
  "bench_text PutStringOverCache"
  "bench_primitives InTurn"
  "bench_media MusicLoad_InTurn"
  "bench_gui Repaint_InTurn"
  "bench_image HugeChunk"
  "bench_image LoadByName_InTurn"
)
first=1
for row in "${ROWS[@]}"; do
  set -- $row
  out=$(cd "$WORK" && "$BUILD/bench/$1" --benchmark_filter="$2" --benchmark_repetitions=5 \
      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>&1)
  if [ $first -eq 1 ]; then
    grep -E '^(processor|Run on|Load Average)' <<<"$out" || true
    first=0
  fi
  echo "== $1 (medians of 5)"
  grep -E '_median ' <<<"$out" | grep -E 'holds=' || echo "   no target row ran: $out"
done
# The network's targets come from rounds on one core; the program prints them.
echo "== bench_net (one core, medians of its rounds)"
(cd "$WORK" && "$BUILD/bench/bench_net" --benchmark_filter=OneCoreCase 2>&1) | sed -n '/^On one core/,$p'
