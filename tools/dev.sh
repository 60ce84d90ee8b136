#!/usr/bin/env bash
# Developer and sysop entry point.
#   tools/dev.sh play    install what is missing, build the door, its data, gpedit and gpibbs
#                        (not the tests), prepare ./game-local from data/, play locally
#   tools/dev.sh test    install what is missing, build the normal and the sanitizer configuration,
#                        run every test in each, build the programs in the Release and MinSizeRel
#                        configurations, and run every fuzz target briefly (tools/fuzz.sh short)
#   tools/dev.sh bench   build and run the benchmarks under bench/
#   tools/dev.sh build   build the normal configuration only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(g++ cmake ninja-build pkg-config python3 libgtest-dev libgmock-dev libvterm-dev crashmail binkd
          clang libclang-rt-dev zlib1g-dev chromium ansilove)

install_deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Warnings are errors in every build made here (GP_WERROR); a packager's build only reports them.
build() { # build DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DGP_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

programs=(gp3077 gpedit gpibbs gpexample make_enemies simulate_enemies)

build_programs() { # build_programs DIR [cmake args...]: the programs alone, without the tests
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DGP_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target "${programs[@]}"
}

# What play needs: the door, its enemy files, the other programs a sysop runs and the example
# add-on module.
play_targets=(gp3077 enemy_data gpedit gpibbs gpexample)

build_play() { # build_play DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DGP_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target "${play_targets[@]}"
}

run_tests() { # run_tests DIR
  (cd "$1" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

prepare_game_dir() { # prepare_game_dir DIR: copy the installation files once, never over a game
  local dir=$1
  mkdir -p "$dir"
  for f in data/*; do
    [ -f "$f" ] || continue
    local name; name=$(basename "$f")
    [ -e "$dir/$name" ] || cp "$f" "$dir/$name"
  done
  [ -e build/data ] && for f in build/data/*; do
    [ -f "$f" ] && { [ -e "$dir/$(basename "$f")" ] || cp "$f" "$dir/"; }
  done
  return 0
}

case "${1:-}" in
  play)
    install_deps
    build_play build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    prepare_game_dir game-local
    cd game-local
    exec ../build/game/gp3077 -L "${@:2}"
    ;;
  test)
    install_deps
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests build
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DGP_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan
    # What packagers build: the optimiser at -O3, and at -Os, warns where -O2 does not.
    build_programs build-release -DCMAKE_BUILD_TYPE=Release
    build_programs build-minsize -DCMAKE_BUILD_TYPE=MinSizeRel
    # Every decoder of outside input under libFuzzer for a few seconds (clang, ASan and UBSan).
    tools/fuzz.sh short
    ;;
  bench)
    install_deps
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    for b in build/bench/*; do
      [ -x "$b" ] && [ -f "$b" ] && { echo "== $(basename "$b")"; "$b"; }
    done
    ;;
  build)
    install_deps
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
