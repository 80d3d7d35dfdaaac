#!/usr/bin/env bash
# Set-up, build and checks of the Kandorix SDK on Debian 12.
#   ./build.sh demo   install what is missing, build, run the demo
#   ./build.sh test   build and run every test, then again under ASan+UBSan
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(build-essential cmake pkg-config
  libsdl1.2-dev libsdl-mixer1.2-dev libsdl-net1.2-dev libsmpeg-dev libvorbis-dev
  libtinyxml-dev libpng-dev libucl-dev zlib1g-dev
  libgtest-dev libbenchmark-dev libzip-dev libsdl-image1.2-dev libsdl-gfx1.2-dev
  xvfb xauth clang libclang-rt-14-dev)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

configure_and_build() { # dir [cmake args...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() { # dir
  (cd "$1" && ctest --output-on-failure -j "$JOBS")
}

run_fuzzers() {
  command -v clang++ >/dev/null 2>&1 || { echo "clang not found: fuzzers skipped"; return 0; }
  [ -f "$ROOT/fuzz/CMakeLists.txt" ] || return 0
  CC=clang CXX=clang++ configure_and_build "$ROOT/build-fuzz" -DKANDORIX_FUZZ=ON \
      -DKANDORIX_TESTS=OFF -DKANDORIX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  (cd "$ROOT/build-fuzz" && ctest -L fuzz --output-on-failure)
}

case "${1:-}" in
  demo)
    install_missing
    configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then export SDL_VIDEODRIVER=dummy; fi
    (cd "$ROOT/build" && ./examples/demo/demo)
    ;;
  test)
    install_missing
    configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests "$ROOT/build"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure_and_build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug \
        -DKANDORIX_SANITIZE=address,undefined -DKANDORIX_BENCH=OFF
    run_tests "$ROOT/build-asan"
    run_fuzzers
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
