#!/usr/bin/env bash
# The shared library exports exactly what the public header declares: every
# function and object that Kandorix.h declares (by the names the compiler gives
# them, less those of the headers it includes) and nothing else. Arguments:
# the library, the source folder. Exit code 77 (skipped) without clang++,
# whose syntax tree gives the declared names.
set -euo pipefail
so=$1 source=$2
command -v clang++ >/dev/null || { echo "clang++ is needed to list the header's declarations"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

declared_names() { # the C++ source on standard input -> the linker names of every function and object it declares
  clang++ -x c++ -std=c++17 -fsyntax-only -I"$source/include" $(pkg-config --cflags sdl) -Xclang -ast-dump=json - |
    grep -o '"mangledName": "[^"]*"' | sed 's/^"mangledName": "//; s/"$//' | sort -u
}
printf '#include <Kandorix.h>\n' | declared_names >"$tmp/with"
grep -h '^#include <' "$source/include/Kandorix.h" | declared_names >"$tmp/without"
# A constructor or destructor has a second linker name (the base-object one).
comm -23 "$tmp/with" "$tmp/without" | sed -E 'p; /^_ZN([0-9]+[A-Za-z_0-9]+)+[CD]1E/!d; s/^(_ZN([0-9]+[A-Za-z_0-9]+)+[CD])1E/\12E/' |
  sort -u >"$tmp/declared"

# Left out on both sides: the linker's own markers of a shared object, and the
# copy constructors and assignments that the classes declare private and never
# define (they are not copyable).
not_the_apis() { # a file of linker names -> those that belong to the API
  paste "$1" <(c++filt <"$1") | while IFS=$'\t' read -r name plain; do
    if [[ $name =~ ^(_init|_fini|__bss_start|_edata|_end)$ ]] ||
       [[ $plain =~ ^([A-Za-z_0-9]+)::(([A-Za-z_0-9]+)|operator=)\(([A-Za-z_0-9]+)\ const\&\)$ &&
          ${BASH_REMATCH[1]} == "${BASH_REMATCH[4]}" &&
          ( ${BASH_REMATCH[2]} == "operator=" || ${BASH_REMATCH[2]} == "${BASH_REMATCH[1]}" ) ]]; then
      continue
    fi
    echo "$name"
  done
}
nm -D --defined-only "$so" | awk '{print $3}' | sort -u >"$tmp/all_exported"
not_the_apis "$tmp/all_exported" >"$tmp/exported"
not_the_apis "$tmp/declared" >"$tmp/declared_api"
mv "$tmp/declared_api" "$tmp/declared"

if ! cmp -s "$tmp/declared" "$tmp/exported"; then
  echo "exported but not declared by Kandorix.h:" >&2
  comm -13 "$tmp/declared" "$tmp/exported" | c++filt | sed 's/^/  /' >&2
  echo "declared by Kandorix.h but not exported:" >&2
  comm -23 "$tmp/declared" "$tmp/exported" | c++filt | sed 's/^/  /' >&2
  exit 1
fi
echo "$(wc -l <"$tmp/exported") symbols exported, each declared by Kandorix.h, and every declaration exported"
