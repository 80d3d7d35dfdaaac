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
used=$({
  find build/CMakeFiles/kandorix_objects.dir build/Tavrick build/examples -name '*.o.d' -exec cat {} + |
    tr ' \\' '\n\n' | grep -E '^/(usr/)?(include|lib)/' || true
  ldd build/Kandorix.so build/Tavrick/Tavrick build/examples/demo/demo | awk -v kit="$PWD/" \
    '$3 ~ /^\// && index($3, kit) != 1 {print $3}'
} | xargs -r realpath -s | sort -u)
[ -n "$used" ] || { echo "found no header or library of the build" >&2; exit 1; }
allowed=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
            --no-replaces --no-enhances $(./build.sh packages demo) 2>/dev/null | grep -E '^[a-z0-9]' | sort -u)
# The packages that ship each path, from one query for all of them under both
# of their names (dpkg records either side of the /usr merge), by the path
# without /usr.
declare -A owner
while IFS=$'\t' read -r key pkgs; do
  [ -n "${owner[$key]:-}" ] || owner[$key]=$pkgs
done < <({ while read -r p; do
             echo "$p"
             case $p in /usr/*) echo "${p#/usr}" ;; *) echo "/usr$p" ;; esac
           done <<<"$used" | xargs -r dpkg-query -S 2>/dev/null || true; } |
         grep -v '^diversion' | awk -F': ' '{path = $2; sub(/^\/usr/, "", path); print path "\t" $1}')
declare -A is_allowed
while read -r pkg; do is_allowed[$pkg]=1; done <<<"$allowed"
bad=0
while read -r path; do
  IFS=', ' read -r -a pkgs <<<"${owner[${path#/usr}]:-no-package}"
  for pkg in "${pkgs[@]}"; do
    pkg=${pkg%%:*}  # without its architecture
    [ -n "${is_allowed[$pkg]:-}" ] || { echo "$path comes from $pkg, which ./build.sh demo does not install" >&2; bad=1; }
  done
done <<<"$used"
[ $bad -eq 0 ] || exit 1
echo "install after ./build.sh demo: the kit and Tavrick under $tmp/prefix; $(wc -l <<<"$used") headers and libraries, all from the demo's packages"
