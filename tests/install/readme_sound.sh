#!/usr/bin/env bash
# The README's sound example as written: the C++ block after the heading
# "### Sound and music", built against the build tree as the README says, run
# beside a jump.wav and a title.ogg on SDL's dummy audio driver and on its disk
# driver, which writes the mix to a file: that file must hold sound, not
# silence. Arguments: the build folder, the source folder, the sound maker.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) maker=$(realpath "$3")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

awk '/^### Sound and music/ {inside = 1}
     inside && /^```cpp/ {code = 1; next}
     code && /^```/ {exit}
     code' "$source/README.md" > "$tmp/sound.cpp"
[ -s "$tmp/sound.cpp" ] || { echo "no sound example found in README.md" >&2; exit 1; }
cd "$tmp"
c++ -o sound sound.cpp -I"$source/include" $(sdl-config --cflags --libs) "$build/Kandorix.so" -Wl,-rpath,"$build"
"$maker" "$tmp"

SDL_AUDIODRIVER=dummy timeout 60 ./sound || { cat sound.log >&2; echo "the example failed on the dummy driver" >&2; exit 1; }
if grep -a -E "Error|Warning" sound.log >&2; then echo "the example logged a problem" >&2; exit 1; fi

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/mix.raw" SDL_DISKAUDIODELAY=1 timeout 60 ./sound ||
  { cat sound.log >&2; echo "the example failed on the disk driver" >&2; exit 1; }
[ -s mix.raw ] || { echo "the disk driver wrote no mix" >&2; exit 1; }
# Signed 16-bit silence is all zero bytes; the jump and the tune are not.
nonzero=$(tr -d '\000' < mix.raw | wc -c)
[ "$nonzero" -gt 1000 ] || { echo "the mix is silent ($nonzero non-zero bytes)" >&2; exit 1; }
echo "README sound example: played on the dummy and disk drivers ($(stat -c %s mix.raw) bytes mixed)"
