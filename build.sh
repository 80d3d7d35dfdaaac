#!/usr/bin/env bash
# Set-up, build and checks of the Kandorix SDK on Debian 12.
#   ./build.sh demo                 install what is missing for it, build the library, Tavrick and
#                                   the demo, run the demo
#   ./build.sh test                 build and run every test, then again under ASan+UBSan, the
#                                   suites that use threads under TSan, and the fuzz gate (clang)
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
# The test suites (GoogleTest; Xvfb for the X11 test) and the benchmarks, with
# the libraries and the font they compare against:
TEST_PACKAGES=(libgtest-dev xvfb xauth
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
