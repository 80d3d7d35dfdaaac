#!/usr/bin/env bash
# The demo as a new user meets it: run from a clean folder twice (the first run
# builds its archive, the second reads it back), headless. Neither run may log
# an error, and the video clip must be found beside the demo wherever it runs
# from. Argument: the demo executable.
set -euo pipefail
demo=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
for run in first second; do
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 "$demo" >"$run.out" 2>&1 ||
    { cat "$run.out" >&2; echo "the demo's $run run failed" >&2; exit 1; }
  if grep -a "Error" demo.log demo-client/client.log >&2; then echo "the demo's $run run logged an error" >&2; exit 1; fi
  grep -q "^video: .* frames shown" "$run.out" || { cat "$run.out" >&2; echo "no video in the $run run" >&2; exit 1; }
  grep -q "^network: blue sent" "$run.out" || { cat "$run.out" >&2; echo "no second client in the $run run" >&2; exit 1; }
done
echo "demo: two clean runs in $tmp"
