#!/usr/bin/env bash
# The README's set-up followed by its install, typed as written, in a clean
# copy of the source tree: `./build.sh demo`, then `cmake --install build
# --prefix P`. The whole kit must land under P, Tavrick included. Argument:
# the source folder.
set -euo pipefail
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# As a fresh clone has it: no build folders, no repository.
mkdir "$tmp/kit"
tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$tmp/kit" -xf -
cd "$tmp/kit"

JOBS=${JOBS:-2} ./build.sh demo >"$tmp/demo.out" 2>&1 ||
  { tail -n 40 "$tmp/demo.out" >&2; echo "./build.sh demo failed" >&2; exit 1; }
cmake --install build --prefix "$tmp/prefix" >"$tmp/install.out" 2>&1 ||
  { cat "$tmp/install.out" >&2; echo "cmake --install after ./build.sh demo failed" >&2; exit 1; }
for f in Kandorix.so include/Kandorix.h lib/pkgconfig/kandorix.pc bin/Tavrick; do
  [ -f "$tmp/prefix/$f" ] || { echo "not installed under the prefix: $f" >&2; exit 1; }
done
out=$(env -u LD_LIBRARY_PATH "$tmp/prefix/bin/Tavrick" </dev/null) || { echo "the installed Tavrick failed" >&2; exit 1; }
grep -q "One parameter is needed" <<<"$out" || { echo "the installed Tavrick printed no usage" >&2; exit 1; }

echo "set-up then install: the kit and Tavrick under $tmp/prefix"
