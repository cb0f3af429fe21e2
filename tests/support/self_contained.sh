#!/usr/bin/env bash
# Runs each native test program as a developer would by hand: from a folder that is not its
# own, without ctest's sanitizer options, in a shuffled order, with HOME and XDG_STATE_HOME
# pointing at folders that already hold a state file. Fails when a program fails or when
# anything under those two folders changed (a byte, a time, a file more or less).
# Usage: self_contained.sh WORK_DIR PROGRAM... (WORK_DIR is made afresh; GTEST_RANDOM_SEED
# picks the order, else a seed is chosen and printed).
set -uo pipefail
work=$1
shift

rm -rf "$work"
mkdir -p "$work/home/.local/state/tallywick" "$work/xdg/tallywick" "$work/elsewhere"
# Two records a test run would never write: precision 4242 and 4343.
printf '\001\000\000\000\013\000\000\000\014\000\000\000\000\002\000\000\000\001\000\000\222\020\000\000' \
  >"$work/home/.local/state/tallywick/remember.state"
printf '\001\000\000\000\015\000\000\000\016\000\000\000\000\002\000\000\000\001\000\000\367\020\000\000' \
  >"$work/xdg/tallywick/remember.state"
touch -d '2001-02-03 04:05:06' "$work/home/.local/state/tallywick/remember.state" "$work/xdg/tallywick/remember.state"

# Every file and folder under the two homes with its kind, size, times and bytes' digest.
snapshot() {
  (cd "$work" && find home xdg -printf '%y %s %T@ %p\n' | sort &&
    find home xdg -type f -exec sha256sum {} + | sort -k 2)
}
before=$(snapshot)

seed=${GTEST_RANDOM_SEED:-$((RANDOM % 99999 + 1))}
echo "self_contained: shuffle seed $seed (rerun with GTEST_RANDOM_SEED=$seed)"
failed=0
for program in "$@"; do
  log="$work/$(basename "$program").log"
  if ! (cd "$work/elsewhere" &&
        env -u ASAN_OPTIONS -u UBSAN_OPTIONS -u GTEST_SHUFFLE -u GTEST_RANDOM_SEED \
          HOME="$work/home" XDG_STATE_HOME="$work/xdg" \
          "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_color=no) >"$log" 2>&1; then
    echo "FAIL $program (seed $seed):"
    grep -E '^\[  FAILED|Failure|ERROR|runtime error' "$log" | head -n 20
    failed=1
  else
    echo "ok   $program"
  fi
done

after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "FAIL the homes changed:"
  diff <(echo "$before") <(echo "$after")
  failed=1
fi
# Nothing may have landed in the folder the programs were started from either.
if [ -n "$(ls -A "$work/elsewhere")" ]; then
  echo "FAIL files left in the starting folder:"
  ls -A "$work/elsewhere"
  failed=1
fi
exit $failed
