#!/usr/bin/env bash
# What a new user does with the README: install the kit into a prefix, build
# the example of "Using the library" against it with pkg-config alone, run it
# headless, and find its log. Arguments: the build folder and the source folder.
set -euo pipefail
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in Kandorix.so libKandorix.so include/Kandorix.h lib/pkgconfig/kandorix.pc lib/cmake/Kandorix/KandorixConfig.cmake; do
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

runs_headless() { # folder with the program game -> it ran, found Kandorix.so by its rpath and logged no error
  local dir=$1
  readelf -d "$dir/game" | grep -q 'Shared library: \[Kandorix.so\]' ||
    { echo "$dir/game does not record the library as Kandorix.so" >&2; exit 1; }
  (cd "$dir" && SDL_VIDEODRIVER=dummy env -u LD_LIBRARY_PATH timeout 60 ./game) ||
    { echo "$dir/game failed" >&2; exit 1; }
  grep -q "My game" "$dir/game.log" || { echo "$dir/game wrote no log" >&2; exit 1; }
  if grep -q "Error" "$dir/game.log"; then cat "$dir/game.log" >&2; exit 1; fi
}

c++ -o game game.cpp $(pkg-config --cflags --libs kandorix)
runs_headless "$tmp"

# The README's two CMake ways, the ```cmake blocks of its "### Installing",
# each as the body of a project that builds the same program.
awk '/^### Installing/ {inside = 1; next}
     inside && /^##/ {exit}
     inside && /^```cmake/ {code = 1; n++; next}
     code && /^```/ {code = 0; next}
     code {print > ("cmake-" n ".txt")}' "$source/README.md"
for way in cmake-1.txt cmake-2.txt; do
  [ -s "$way" ] || { echo "README.md shows no $way CMake example" >&2; exit 1; }
  project="$tmp/${way%.txt}"
  mkdir -p "$project"
  cp game.cpp "$project/"
  { printf 'cmake_minimum_required(VERSION 3.18)\nproject(game CXX)\nadd_executable(game game.cpp)\n'
    cat "$way"; } > "$project/CMakeLists.txt"
  cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >"$project/configure.out" 2>&1 &&
    cmake --build "$project/build" >"$project/build.out" 2>&1 ||
    { cat "$project"/*.out >&2; echo "the README's CMake example $way did not build" >&2; exit 1; }
  runs_headless "$project/build"
done
echo "README examples: built against $tmp/prefix with pkg-config and both CMake ways, and ran headless"
