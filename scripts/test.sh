#!/usr/bin/env bash
# Installs what is missing, checks the format and the layers, builds with warnings as errors and runs
# every test that the sanitizer builds below leave out (none while the thread build runs them all), then
# builds with AddressSanitizer and runs its tests there, then with ThreadSanitizer and runs its tests
# there; the lists below say which tests each sanitizer build runs, so every test runs at least once.
# Each phase starts with a banner; the end shows a recap: each phase's result and time, the tests passed
# and failed, the elapsed time and the CPU time (user + system) of everything it ran. Extra arguments go
# to CMake. The plain build is a unity build; KIV_UNITY_BUILD=OFF builds it file by file. CTEST_PARALLEL_LEVEL
# sets the test jobs (the processor count when unset), CMAKE_BUILD_PARALLEL_LEVEL the build's.
set -uo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
asan_dir=${build_dir}-asan
tsan_dir=${build_dir}-tsan
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# The tests each sanitizer build runs, as ctest's selection (-R name regex or -L label regex, each test
# labelled with its program; empty for every test), the targets those tests need (empty for the whole
# tree) and the address build's sanitizers. Widen them as tests come to pass under each sanitizer. The
# tests outside the address build's selection run in a plain build; once either selection is empty (every
# test), the plain build goes and the thread build compiles the benchmarks.
asan_sanitizers=address,undefined
asan_select=(-L '^(test_kiv|test_MaintenanceUnits|test_rororoduz_fidcard|test_rororoduz_esm2500|test_rororoduz_bna_f56|test_rororoduz_tagcontrol|test_TpDll)$')
asan_targets="test_kiv test_MaintenanceUnits test_rororoduz_fidcard test_rororoduz_esm2500 test_rororoduz_bna_f56 test_rororoduz_tagcontrol test_TpDll"
# The thread build runs every test of the whole tree.
tsan_select=()
tsan_targets=""

# Warnings are errors in every build; the benchmarks run no test, so one build compiles them. The plain
# build is a unity build (cmake/KivUnity.cmake) unless KIV_UNITY_BUILD=OFF is set: then each file compiles
# alone. The sanitizer builds are unity builds too unless KIV_SANITIZER_UNITY_BUILD=OFF.
plain_options=(-DKIV_WERROR=ON -DKIV_UNITY_BUILD=${KIV_UNITY_BUILD:-ON})
sanitizer_unity=(-DKIV_UNITY_BUILD=${KIV_SANITIZER_UNITY_BUILD:-ON})
asan_options=(-DKIV_WERROR=ON "${sanitizer_unity[@]}" -DKIV_SANITIZE=$asan_sanitizers -DKIV_BENCHMARKS=OFF)
tsan_options=(-DKIV_WERROR=ON "${sanitizer_unity[@]}" -DKIV_SANITIZE=thread)
# The plain build's selection: the tests the address build leaves out, none when the thread build runs them all.
plain_select=()
if [ ${#tsan_select[@]} != 0 ]; then
  case ${asan_select[0]:-} in
    -R) plain_select=(-E "${asan_select[1]}") ;;
    -L) plain_select=(-LE "${asan_select[1]}") ;;
  esac
fi
[ ${#plain_select[@]} = 0 ] || tsan_options+=(-DKIV_BENCHMARKS=OFF)

started=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
recap=()
failed=0

# CPU seconds (user + system) of the children this shell has waited for.
cpu_seconds() {
  local stat
  stat=$(sed 's/.*) //' /proc/$$/stat)
  # After the state field: ppid ... utime(12) stime(13) cutime(14) cstime(15).
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%.1f", ($14 + $15) / tick }' <<<"$stat"
}

# Runs one phase: banner, command, time and result into the recap. A test phase's line adds its counts.
phase() {
  local name=$1
  shift
  echo
  echo "==== $name"
  local begin cpu_begin status
  begin=$(date +%s)
  cpu_begin=$(cpu_seconds)
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  local counts
  counts=$(grep -E "^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1 |
    sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/' |
    awk '{ printf "%d passed, %d failed", $1 - $2, $2 }')
  local verdict=ok
  [ "$status" = 0 ] || { verdict="FAILED (exit $status)"; failed=1; }
  recap+=("$(printf '%-30s %-18s %5d s  %7.1f s CPU  %s' "$name" "$verdict" $(($(date +%s) - begin)) \
    "$(awk -v a="$(cpu_seconds)" -v b="$cpu_begin" 'BEGIN { print a - b }')" "$counts")")
  return "$status"
}

show_recap() {
  echo
  echo "==== Recap"
  printf '%s\n' "${recap[@]}"
  echo "elapsed $(($(date +%s) - started)) s, CPU $(cpu_seconds) s (user + system of everything run)"
  [ "$failed" = 0 ] && echo "All phases passed." || echo "Some phases FAILED."
}

run() {
  phase "Installing packages" bash scripts/install-deps.sh || return
  phase "Format check" bash scripts/check-format.sh || return
  phase "Layer check" bash scripts/check-layers.sh || return
  # A failing test does not stop the later stages: their verdicts are worth having too.
  if [ ${#plain_select[@]} != 0 ]; then
    phase "Build ($build_dir)" bash scripts/build.sh "${plain_options[@]}" "$@" || return
    phase "Tests" ctest --test-dir "$build_dir" --output-on-failure -j "$test_jobs" --timeout 300 "${plain_select[@]}"
  fi
  BUILD_DIR=$asan_dir BUILD_TARGETS=$asan_targets phase "ASan build ($asan_dir)" \
    bash scripts/build.sh "${asan_options[@]}" "$@" || return
  phase "ASan tests" ctest --test-dir "$asan_dir" --output-on-failure -j "$test_jobs" --timeout 900 "${asan_select[@]}"
  BUILD_DIR=$tsan_dir BUILD_TARGETS=$tsan_targets phase "TSan build ($tsan_dir)" \
    bash scripts/build.sh "${tsan_options[@]}" "$@" || return
  phase "TSan tests" ctest --test-dir "$tsan_dir" --output-on-failure -j "$test_jobs" --timeout 900 "${tsan_select[@]}"
}

run "$@"
show_recap
exit "$failed"
