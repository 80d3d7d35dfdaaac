#!/usr/bin/env bash
# What a new user does with the README: install the kit into a prefix, build
# the example of "Using the library" against it with pkg-config alone, run it
# headless, and find its log. Arguments: the build folder and the source folder.
set -euo pipefail
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in Kandorix.so include/Kandorix.h lib/pkgconfig/kandorix.pc; do
  [ -f "$tmp/prefix/$f" ] || { echo "not installed under the prefix: $f" >&2; exit 1; }
done

# The converter lies in bin/ and finds the library through its rpath alone.
if [ -f "$source/Tavrick/CMakeLists.txt" ]; then
  out=$(env -u LD_LIBRARY_PATH "$tmp/prefix/bin/Tavrick" </dev/null) || { echo "the installed Tavrick failed" >&2; exit 1; }
  grep -q "One parameter is needed" <<<"$out" || { echo "the installed Tavrick printed no usage" >&2; exit 1; }
fi

# The first C++ block after the heading "## Using the library", as written.
awk '/^## Using the library/ {inside = 1}
     inside && /^```cpp/ {code = 1; next}
     code && /^```/ {exit}
     code' "$source/README.md" > "$tmp/game.cpp"
[ -s "$tmp/game.cpp" ] || { echo "no example found in README.md" >&2; exit 1; }

cd "$tmp"
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
c++ -o game game.cpp $(pkg-config --cflags --libs kandorix)
SDL_VIDEODRIVER=dummy timeout 60 ./game
grep -q "My game" game.log || { echo "the example wrote no log" >&2; exit 1; }
if grep -q "Error" game.log; then cat game.log >&2; exit 1; fi
echo "README example: built against $tmp/prefix and ran headless"
