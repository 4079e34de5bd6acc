#!/usr/bin/env bash
# Sanitizer and fuzz checks (CI runs them after the ordinary tests): the clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer and every test in it, each fuzz target's seed
# corpus replayed and fuzzed for a while, then ThreadSanitizer on the tests that run the
# capture thread beside the GUI thread. Any finding fails the run; a failing stage does not stop
# the later ones, so one run shows every finding.
#
#   QB_FUZZ_SECONDS  seconds of fuzzing per target (default 60; 0 replays the seeds only)
#   QB_JOBS          parallel build, test and fuzz jobs (default: the number of processors)
#   QB_ASAN_EXCLUDE  regular expression of tests left out of the ASan+UBSan run (default: none)
#   QB_TSAN_TESTS    regular expression of the tests run under ThreadSanitizer (default: the
#                    capture thread test and end-to-end tests with "capture" in their name)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
asan="$root/build-asan"
tsan="$root/build-tsan"
shared="$(cd "$root/.." && pwd)/shared/testdata/real"
jobs=${QB_JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${QB_FUZZ_SECONDS:-60}
targets=(fuzz_stream fuzz_hotkey_list fuzz_profile fuzz_packet_lengths fuzz_item_names
         fuzz_registry_file fuzz_win_path fuzz_bmp_check)

started=$SECONDS
step_started=$SECONDS
timings=()
step() {
  step_started=$SECONDS
  printf '\n=== %s\n' "$1"
}
step_done() {
  local took=$((SECONDS - step_started))
  timings+=("$(printf '%-34s %4ds' "$1" "$took")")
  printf -- '--- %s: %ds (%ds so far)\n' "$1" "$took" $((SECONDS - started))
}
fail() {
  echo "sanitizer_tests: $*" >&2
  exit 1
}
# A stage that found a problem: the run goes on and fails at its end.
failures=()
stage_failed() {
  echo "sanitizer_tests: $*" >&2
  failures+=("$*")
}

# The real game tables lie beside the clone when it has the shared test data; the seed corpora
# hold the project's own tables (fuzz/make_corpus.py) either way. Read where they lie, never
# copied.
table_dirs() {
  case $1 in
    fuzz_packet_lengths) [ -d "$shared/packetlengths" ] && echo "$shared/packetlengths" ;;
    fuzz_item_names) [ -d "$shared/itemnames" ] && echo "$shared/itemnames" ;;
  esac
  return 0
}

# Both builds use -O1: fast enough to fuzz, and stacks that still point at the right lines.
# A folder configured with another compiler is made anew rather than half-switched.
configure() {
  local dir=$1; shift
  local cache="$dir/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$cache"; then
    rm -rf "$dir"
  fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    "$@" >/dev/null
}

# ---------------------------------------------------------------------------------------------
step "Toolchain"
command -v clang++ >/dev/null || fail "clang++ not found (apt-get install clang)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    2>"$probe/err"; then
  cat "$probe/err" >&2
  fail "clang cannot build a libFuzzer target (apt-get install libclang-rt-14-dev)"
fi
clang++ --version | head -n1
echo "jobs: $jobs, fuzzing: ${fuzz_seconds}s per target"
if [ -d "$shared" ]; then
  echo "real game tables: $shared"
else
  echo "real game tables: $shared not found; the seed corpora's own tables only"
fi
step_done "toolchain check"

# ---------------------------------------------------------------------------------------------
step "ASan+UBSan build with the fuzz targets ($asan)"
configure "$asan" -DQUILLBAR_SANITIZE=ON -DQUILLBAR_FUZZ=ON -DQB_TIMEOUT_FACTOR=4
cmake --build "$asan" -j "$jobs"
step_done "ASan+UBSan build"

# Full allocation stacks, so a leak report shows who allocated and the suppressions (system
# libraries only) are matched against the whole stack.
asan_options=(detect_leaks=1 fast_unwind_on_malloc=0 check_initialization_order=1
              strict_init_order=1 detect_stack_use_after_return=1)
ASAN_OPTIONS=$(IFS=:; echo "${asan_options[*]}")
export ASAN_OPTIONS
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
# The instrumented program stops its capture thread within the same one-second pause, but tears
# down far more slowly: the leak check and the full-stack allocation records. Seconds from the
# exit command to the end, failed capture start (the longest case): 0.7-1.3 idle here, up to 2.1
# on two cores beside another test run, 3.4 once on a loaded CI machine; a hang still stands out.
export QB_EXIT_LIMIT=${QB_EXIT_LIMIT:-8}

step "ASan+UBSan tests"
exclude=()
[ -n "${QB_ASAN_EXCLUDE:-}" ] && exclude=(-E "$QB_ASAN_EXCLUDE")
ctest --test-dir "$asan" --output-on-failure --no-tests=error -j "$jobs" ${exclude[@]+"${exclude[@]}"} ||
  stage_failed "ASan+UBSan tests failed"
step_done "ASan+UBSan tests"

# ---------------------------------------------------------------------------------------------
# The fuzzers keep the quicker unwinder: their own leaks are in our code or in libstdc++.
fuzz_env=(env ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1" LSAN_OPTIONS=)

step "Seed corpora replayed"
for t in "${targets[@]}"; do
  dirs=("$root/fuzz/corpus/$t")
  while read -r dir; do dirs+=("$dir"); done < <(table_dirs "$t")
  log="$asan/fuzz/$t.replay.log"
  if ! "${fuzz_env[@]}" "$asan/fuzz/$t" -runs=0 "${dirs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    stage_failed "$t failed on its seed corpus"
    continue
  fi
  printf '%-22s %s\n' "$t" "$(grep -o 'INITED.*' "$log" | head -n1)"
done
step_done "seed corpora replayed"

# ---------------------------------------------------------------------------------------------
fuzz_one() {
  local t=$1
  local work="$asan/fuzz-work/$t"
  local dirs=("$work/corpus" "$root/fuzz/corpus/$t")
  while read -r dir; do dirs+=("$dir"); done < <(table_dirs "$t")
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work/rc"
  mkdir -p "$work/corpus"
  local rc=0
  # New inputs go to the first folder only: the seeds in the repository stay as they are.
  "${fuzz_env[@]}" "$asan/fuzz/$t" "${dirs[@]}" -max_total_time="$fuzz_seconds" \
    -max_len=16384 -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" >"$work/log" 2>&1 || rc=$?
  echo "$rc" >"$work/rc"
}

if [ "$fuzz_seconds" -gt 0 ]; then
  parallel=$jobs
  [ "$parallel" -gt "${#targets[@]}" ] && parallel=${#targets[@]}
  step "Fuzzing, ${fuzz_seconds}s per target, $parallel at a time"
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    fuzz_one "$t" &
  done
  wait
  failed=()
  printf '%-22s %12s %10s  %s\n' target executions corpus result
  for t in "${targets[@]}"; do
    work="$asan/fuzz-work/$t"
    rc=$(cat "$work/rc" 2>/dev/null || echo missing)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
    units=$(find "$work/corpus" -type f | wc -l)
    result=ok
    [ "$rc" = 0 ] || { result="FINDING (exit $rc)"; failed+=("$t"); }
    printf '%-22s %12s %10s  %s\n' "$t" "${runs:-?}" "$units" "$result"
  done
  for t in ${failed[@]+"${failed[@]}"}; do
    work="$asan/fuzz-work/$t"
    echo >&2
    echo "===== $t: last lines of its log ($work/log)" >&2
    tail -n 60 "$work/log" >&2
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -f "$artifact" ] || continue
      echo "----- input $artifact ($(wc -c <"$artifact") bytes; first 512 shown)" >&2
      head -c 512 "$artifact" | od -A x -t x1z -v >&2
    done
  done
  [ "${#failed[@]}" -eq 0 ] || stage_failed "fuzzing found a problem in: ${failed[*]}"
  step_done "fuzzing"
fi

unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# ---------------------------------------------------------------------------------------------
step "ThreadSanitizer build ($tsan)"
configure "$tsan" -DQUILLBAR_TSAN=ON -DQB_TIMEOUT_FACTOR=4
cmake --build "$tsan" -j "$jobs" --target capture_thread_test quillbar
step_done "ThreadSanitizer build"

step "ThreadSanitizer tests"
# The tests that need only what was built: the capture thread test, and the end-to-end tests
# that run in a network namespace of their own, where the real binary's capture thread is at
# work beside the GUI thread.
if [ -n "${QB_TSAN_TESTS:-}" ]; then
  tsan_tests=$QB_TSAN_TESTS
else
  tsan_tests=$(ctest --test-dir "$tsan" --show-only=json-v1 | python3 -c '
import json, os, re, sys
names = []
for test in json.load(sys.stdin)["tests"]:
    name = test["name"]
    scripts = [os.path.basename(arg) for arg in test.get("command", []) if arg.endswith(".py")]
    in_netns = any(os.path.basename(arg) == "in_netns.sh" for arg in test.get("command", []))
    if name == "capture_thread_test" or (scripts and in_netns):
        names.append("^" + re.escape(name) + "$")
print("|".join(names))')
fi
[ -n "$tsan_tests" ] || fail "no test selected for ThreadSanitizer"
echo "selected: $tsan_tests"
# The system libraries (glib, GTK, pango, fontconfig, wx) are not instrumented: their own
# synchronisation is invisible, so the memory accesses that their calls into intercepted C
# functions make (strlen, mmap, mutex destruction at exit) would be reported against each
# other. ignore_noninstrumented_modules drops only those accesses; every access of our code
# is still checked, and the locks and atomics of those libraries still order our threads.
# (A suppressions file cannot do this narrowly: it also matches thread creation stacks, and
# the capture thread is created through wx, from our start-up.)
tsan_options="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
[ -f "$root/tools/tsan.supp" ] && tsan_options="$tsan_options:suppressions=$root/tools/tsan.supp"
# ThreadSanitizer needs its fixed memory layout: with more address randomisation than it knows
# (newer kernels) it stops at start-up, so the tests run without randomisation where allowed.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS="$tsan_options" ${norandom[@]+"${norandom[@]}"} \
  ctest --test-dir "$tsan" --output-on-failure --no-tests=error -j "$jobs" -R "$tsan_tests" ||
  stage_failed "ThreadSanitizer tests failed"
step_done "ThreadSanitizer tests"

# ---------------------------------------------------------------------------------------------
echo
echo "=== Sanitizer and fuzz timings"
printf '%s\n' "${timings[@]}"
printf '%-34s %4ds\n' "total" $((SECONDS - started))
if [ "${#failures[@]}" -gt 0 ]; then
  echo
  echo "=== Failed" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
