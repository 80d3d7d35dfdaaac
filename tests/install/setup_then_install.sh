#!/usr/bin/env bash
# The README's install that follows its set-up: `./build.sh test` runs
# `./build.sh demo` in the tree first (on a clean clone, as a new user does),
# then this, which types `cmake --install build --prefix P` as written. The
# whole kit must land under P, Tavrick included, and what the demo's build
# compiled and linked must come from the packages `./build.sh demo` installs
# (or from what they depend on). Argument: the source folder, whose build/
# holds the demo's build.
set -euo pipefail
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$source"

cmake --install build --prefix "$tmp/prefix" >"$tmp/install.out" 2>&1 ||
  { cat "$tmp/install.out" >&2; echo "cmake --install after ./build.sh demo failed" >&2; exit 1; }
for f in Kandorix.so include/Kandorix.h lib/pkgconfig/kandorix.pc bin/Tavrick; do
  [ -f "$tmp/prefix/$f" ] || { echo "not installed under the prefix: $f" >&2; exit 1; }
done
out=$(env -u LD_LIBRARY_PATH "$tmp/prefix/bin/Tavrick" </dev/null) || { echo "the installed Tavrick failed" >&2; exit 1; }
grep -q "One parameter is needed" <<<"$out" || { echo "the installed Tavrick printed no usage" >&2; exit 1; }

# Every system header the compiler read (its dependency files) and every
# library the built programs load (but the kit's own), by the package that owns it.
owners() { # path -> the packages that ship it (also when dpkg records the other side of the /usr merge)
  local p=$1 alt
  case $p in /usr/*) alt=${p#/usr} ;; *) alt=/usr$p ;; esac
  { dpkg -S "$p" 2>/dev/null || dpkg -S "$alt" 2>/dev/null || echo "no-package: $p"; } | grep -v '^diversion' |
    head -n 1 | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:[a-z0-9]*$//'
}
used=$({
  find build/CMakeFiles/kandorix_objects.dir build/Tavrick build/examples -name '*.o.d' -exec cat {} + |
    tr ' \\' '\n\n' | grep -E '^/(usr/)?(include|lib)/' || true
  ldd build/Kandorix.so build/Tavrick/Tavrick build/examples/demo/demo | awk -v kit="$PWD/" \
    '$3 ~ /^\// && index($3, kit) != 1 {print $3}'
} | xargs -r realpath -s | sort -u)
[ -n "$used" ] || { echo "found no header or library of the build" >&2; exit 1; }
allowed=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
            --no-replaces --no-enhances $(./build.sh packages demo) 2>/dev/null | grep -E '^[a-z0-9]' | sort -u)
bad=0
while read -r path; do
  for pkg in $(owners "$path"); do
    grep -qxF "$pkg" <<<"$allowed" || { echo "$path comes from $pkg, which ./build.sh demo does not install" >&2; bad=1; }
  done
done <<<"$used"
[ $bad -eq 0 ] || exit 1
echo "install after ./build.sh demo: the kit and Tavrick under $tmp/prefix; $(wc -l <<<"$used") headers and libraries, all from the demo's packages"
