#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz (clang, ASan and UBSan), built in build-fuzz/.
#   tools/fuzz.sh short [seconds]          build, run every target briefly (default 4 s each) on its
#                                          seed corpus; fails on any crash, hang or sanitizer report
#   tools/fuzz.sh long [-j N] [seconds] [name...]
#                                          run every target (or those named) for long (default
#                                          600 s each), one after the other on one core (or N at
#                                          once with -j N), and print the executions and coverage
#                                          of each, and the executions of all clean long runs so
#                                          far; a name given k times runs k processes that share
#                                          the target's corpus
#   tools/fuzz.sh run NAME [args...]       one target with libFuzzer's own arguments (for example a
#                                          saved crash file to reproduce it)
# Corpora grow in build-fuzz/corpus/NAME (the seeds in tests/fuzz/corpus/NAME stay as they are);
# inputs that failed are kept in build-fuzz/findings/. A long run resumes from the grown corpus,
# and tests/fuzz/executions.tsv (kept in the tree, so that it travels with the code to the next
# machine) gets a row for each long run, so campaigns spread over several runs add up per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build-fuzz
ledger=tests/fuzz/executions.tsv
targets=(drop_file telnet terminal_replies console_input config_file texts enemies player_record
         score_lists news mail maintenance pair_text record_text msg_file league_import
         league_config screen_model)

build_targets() {
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DGP_FUZZ=ON -DGP_WERROR=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target fuzz_targets
}

# The targets write their scratch files to memory where it can, not to the disk.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# fuzz NAME SECONDS [WORKER]: one target; prints "NAME executions coverage" and gives its exit
# status. Processes of the same target at once share its corpus (libFuzzer reads the units the
# others add every second) and keep logs of their own.
fuzz() {
  local name=$1 seconds=$2 worker=${3:-}
  local corpus=$build/corpus/$name log=$build/logs/$name${worker:+.$worker}.log
  mkdir -p "$corpus" "$build/findings" "$build/logs"
  local status=0
  "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "$corpus" "tests/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  # libFuzzer ends an interrupted run (Ctrl-C, SIGTERM) with 72, after its figures: no finding.
  local result outcome=failed
  [ "$status" -eq 0 ] && outcome=ok
  [ "$status" -eq 72 ] && { outcome=interrupted; status=0; }
  result=$([ "$outcome" = failed ] && echo "FAILED (see $log)" || echo "$outcome")
  if [ "$mode" = long ]; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(date -u +%FT%TZ)" "${execs:-0}" "$outcome" \
      "$commit" >>"$ledger"
    # Clean runs only: a run that found a fault starts the count of that target again.
    local total
    total=$(awk -F'\t' -v t="$name" '/^#/ { next } $1 == t { n = ($4 == "failed") ? 0 : n + $3 }
      END { print n + 0 }' "$ledger")
    result="$result  ($total clean executions in all long runs since the last finding)"
  fi
  printf '%-18s %12s executions  coverage %6s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "$result"
  return "$status"
}

case "${1:-}" in
  short | long)
    mode=$1
    shift
    jobs=1
    if [ "${1:-}" = -j ]; then
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "tools/fuzz.sh: -j needs a number" >&2; exit 2; }
      jobs=$2
      shift 2
    fi
    seconds=${1:-$([ "$mode" = short ] && echo 4 || echo 600)}
    names=("${targets[@]}")
    [ $# -gt 1 ] && names=("${@:2}")
    for name in "${names[@]}"; do
      [[ " ${targets[*]} " == *" $name "* ]] ||
        { echo "tools/fuzz.sh: no target $name" >&2; exit 2; }
    done
    build_targets
    if [ "$mode" = long ]; then
      # The code fuzzed, for the ledger: the commit, marked when the tree had changes beside it
      # (the ledger's own new rows aside).
      commit=$(git rev-parse --short=10 HEAD 2>/dev/null || echo unknown)
      git diff --quiet HEAD -- . ":(exclude)$ledger" 2>/dev/null || commit+="+changes"
    fi
    failed=0
    if [ "$jobs" -eq 1 ]; then
      for name in "${names[@]}"; do
        fuzz "$name" "$seconds" || failed=1
      done
    else
      declare -A workers=()
      running=0
      for name in "${names[@]}"; do
        if [ "$running" -ge "$jobs" ]; then
          wait -n || failed=1
          running=$((running - 1))
        fi
        workers[$name]=$((${workers[$name]:-0} + 1))
        fuzz "$name" "$seconds" "${workers[$name]}" &
        running=$((running + 1))
      done
      while [ "$running" -gt 0 ]; do
        wait -n || failed=1
        running=$((running - 1))
      done
    fi
    exit "$failed"
    ;;
  run)
    [ $# -ge 2 ] || { echo "usage: tools/fuzz.sh run NAME [libFuzzer arguments]" >&2; exit 2; }
    build_targets >/dev/null
    exec "$build/tests/fuzz/${2}_fuzz" "${@:3}"
    ;;
  *)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
