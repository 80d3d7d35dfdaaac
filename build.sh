#!/usr/bin/env bash
# Set-up, build and checks of the Kandorix SDK on Debian 12.
#   ./build.sh demo                 install what is missing for it, build the library, Tavrick and
#                                   the demo, run the demo
#   ./build.sh test                 build and run every test, on classic SDL 1.2 and once more on
#                                   sdl12-compat, then again under ASan+UBSan, the suites that
#                                   use threads under TSan, and the fuzz gate (clang)
#   ./build.sh fuzz [seconds] [target...]
#                                   explore with the fuzz targets (all, or those named, e.g.
#                                   fuzz_xml) for a time each with random seeds; not part of CI
#   ./build.sh packages demo|test|fuzz
#                                   list the Debian packages that command installs when missing
# JOBS=n limits the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# What each command needs, kept apart as a Debian package keeps its
# Build-Depends apart from what only its tests use.
# The library, Tavrick and the demo:
BUILD_PACKAGES=(build-essential cmake pkg-config
  libsdl1.2-dev libsdl-mixer1.2-dev libsdl-net1.2-dev libsmpeg-dev libvorbis-dev
  libtinyxml-dev libpng-dev libucl-dev zlib1g-dev)
# The test suites (GoogleTest; Xvfb for the X11 test; SDL2, under the
# sdl12-compat that the suites run on a second time) and the benchmarks, with
# the libraries and the font they compare against:
TEST_PACKAGES=(libgtest-dev xvfb xauth libsdl2-2.0-0
  libbenchmark-dev libzip-dev libphysfs-dev libsdl-image1.2-dev libsdl-gfx1.2-dev
  libsdl-ttf2.0-dev fonts-dejavu-core libenet-dev libguichan-dev)
# The fuzz targets (libFuzzer):
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

packages_of() { # demo|test|fuzz -> the packages that command installs
  case "$1" in
    demo) echo "${BUILD_PACKAGES[@]}" ;;
    test) echo "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" ;;
    fuzz) echo "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" ;;
  esac
}

install_missing() { # demo|test|fuzz
  local missing=() p
  for p in $(packages_of "$1"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

configure() { # dir [cmake args...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
}

build() { # dir [targets...]
  local dir=$1; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

run_tests() { # dir [ctest args...]
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@")
}

# sdl12-compat, the SDL 1.2 that current distributions ship instead of classic
# SDL 1.2.15 (its API and ABI over SDL2): Debian 12's package, unpacked below a
# build folder and never installed, so that classic SDL stays the system's.
# Fetched once; prints the folder that holds its libSDL-1.2.so.0.
sdl12_compat() { # build dir
  local root="$1/sdl12-compat" lib
  lib=$(find "$root" -name libSDL-1.2.so.0 2>/dev/null | head -n 1)
  if [ -z "$lib" ]; then
    local work="$1/sdl12-compat.download" sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    rm -rf "$work" "$root"
    mkdir -p "$work"
    [ "$(id -u)" -eq 0 ] && chown _apt "$work" 2>/dev/null  # apt downloads as _apt when it can
    # apt's package lists may be missing (nothing was installed just now).
    (cd "$work" && apt-get download -q libsdl1.2-compat >&2) ||
      { $sudo apt-get update -q >&2 && (cd "$work" && apt-get download -q libsdl1.2-compat >&2); } ||
      { echo "sdl12-compat: apt-get download libsdl1.2-compat failed" >&2; return 1; }
    dpkg -x "$work"/libsdl1.2-compat_*.deb "$root"
    rm -rf "$work"
    lib=$(find "$root" -name libSDL-1.2.so.0 | head -n 1)
    [ -n "$lib" ] || { echo "sdl12-compat: the package holds no libSDL-1.2.so.0" >&2; return 1; }
  fi
  dirname "$lib"
}

# Fails unless each program, run with LD_LIBRARY_PATH at the folder, loads that
# folder's libSDL-1.2.so.0 and finds every library it needs (SDL2 among them).
loads_sdl_from() { # folder program...
  local dir=$1 f got
  shift
  for f in "$@"; do
    got=$(LD_LIBRARY_PATH="$dir" ldd "$f" | awk '$1 == "libSDL-1.2.so.0" {print $3}')
    if [ "$(readlink -f "${got:-/none}")" != "$(readlink -f "$dir/libSDL-1.2.so.0")" ]; then
      echo "sdl12-compat: $f loads '${got:-no libSDL-1.2.so.0}', not $dir/libSDL-1.2.so.0" >&2
      return 1
    fi
    if LD_LIBRARY_PATH="$dir" ldd "$f" | grep "not found" >&2; then
      echo "sdl12-compat: $f misses the libraries above" >&2
      return 1
    fi
  done
}

# The build's tests once more, on sdl12-compat.
run_tests_on_sdl12_compat() { # dir [ctest args...]
  local dir=$1 compat
  shift
  compat=$(sdl12_compat "$dir")
  loads_sdl_from "$compat" "$dir/Kandorix.so" "$dir/tests/core_test_01_Main"
  echo "== The tests again on sdl12-compat ($compat)"
  LD_LIBRARY_PATH="$compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" run_tests "$dir" "$@"
}

have_clang() { command -v clang++ >/dev/null 2>&1; }

fuzz_build() {
  CC=clang CXX=clang++ configure "$ROOT/build-fuzz" -DKANDORIX_FUZZ=ON \
      -DKANDORIX_TESTS=OFF -DKANDORIX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  build "$ROOT/build-fuzz"
}

# The deterministic fuzz gate (fuzz/CMakeLists.txt): seeds and regression
# inputs replayed, then a fixed-seed, fixed-count mutation per target.
run_fuzz_gate() {
  have_clang || { echo "clang not found: fuzz gate skipped"; return 0; }
  fuzz_build
  run_tests "$ROOT/build-fuzz" -L fuzz
}

# Open-ended exploration: each target for a time, random seeds, a corpus that
# grows from run to run; findings land in build-fuzz/findings/<target>/.
run_fuzz_explore() { # [seconds] [target...]
  local seconds=${1:-60}
  [ $# -gt 0 ] && shift
  have_clang || { echo "clang is needed: apt-get install clang libclang-rt-14-dev" >&2; return 1; }
  fuzz_build
  local targets=("$@") found=0 t
  if [ ${#targets[@]} -eq 0 ]; then
    for src in "$ROOT"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
  fi
  for t in "${targets[@]}"; do
    [ -x "$ROOT/build-fuzz/fuzz/$t" ] || { echo "no fuzz target $t" >&2; return 2; }
    local maker="$ROOT/build-fuzz/fuzz/make_seeds_${t#fuzz_}" work="$ROOT/build-fuzz/fuzz/explore/$t"
    [ -x "$maker" ] || maker=-
    echo "== $t: $seconds s"
    bash "$ROOT/fuzz/gate.sh" seeds "$maker" "$work"
    bash "$ROOT/fuzz/gate.sh" explore "$ROOT/build-fuzz/fuzz/$t" "$ROOT/fuzz/regress/$t" "$work" "$seconds" \
        "$ROOT/build-fuzz/findings/$t" || found=1
  done
  if [ $found -ne 0 ]; then
    echo "Findings are in build-fuzz/findings/<target>/. Each finding goes into fuzz/regress/<target>/"
    echo "together with its fix, so that the gate of ./build.sh test replays it from then on."
    return 1
  fi
  echo "No finding."
}

case "${1:-}" in
  demo)
    install_missing demo
    # The whole kit, so that `cmake --install build` can follow; no tests or benchmarks.
    configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKANDORIX_TESTS=OFF -DKANDORIX_BENCH=OFF
    build "$ROOT/build" Kandorix Tavrick demo
    if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then export SDL_VIDEODRIVER=dummy; fi
    # Without a sound card SDL's dummy driver mixes in silence, so the sound scene still runs.
    if ! compgen -G "/dev/snd/pcm*" >/dev/null && [ -z "${SDL_AUDIODRIVER:-}" ]; then export SDL_AUDIODRIVER=dummy; fi
    (cd "$ROOT/build" && ./examples/demo/demo)
    ;;
  test)
    install_missing test
    # The README's set-up, then the install that follows it, as a new user types them
    # (on a clean clone this is a fresh tree); the test build below reuses what it compiled.
    "$ROOT/build.sh" demo
    bash "$ROOT/tests/install/setup_then_install.sh" "$ROOT"
    configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKANDORIX_TESTS=ON -DKANDORIX_BENCH=ON
    build "$ROOT/build"
    run_tests "$ROOT/build"
    run_tests_on_sdl12_compat "$ROOT/build"

    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKANDORIX_SANITIZE=address,undefined -DKANDORIX_BENCH=OFF
    build "$ROOT/build-asan"
    run_tests "$ROOT/build-asan"

    # Only the suites whose code runs on several threads (label "threads").
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/support/tsan.supp"
    configure "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DKANDORIX_SANITIZE=thread -DKANDORIX_BENCH=OFF
    build "$ROOT/build-tsan" kandorix_thread_suites
    run_tests "$ROOT/build-tsan" -L threads

    run_fuzz_gate
    ;;
  fuzz)
    shift
    install_missing fuzz
    run_fuzz_explore "$@"
    ;;
  packages)
    [ -n "$(packages_of "${2:-}")" ] || { echo "usage: $0 packages demo|test|fuzz" >&2; exit 2; }
    packages_of "$2"
    ;;
  *)
    echo "usage: $0 demo|test|fuzz [seconds] [target...] | packages demo|test|fuzz" >&2
    exit 2
    ;;
esac
