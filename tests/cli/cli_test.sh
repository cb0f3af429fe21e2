#!/usr/bin/env bash
# Runs tallywick-eval on a table of command lines and standard inputs and compares standard
# output byte for byte, the exit status, and for usage errors the line on standard error.
# Usage: cli_test.sh EXE WORK_DIR [EMULATOR...]   (the emulator is wine for the Windows build)
set -u
exe=$1
work=$2
shift 2
emulator=("$@")
mkdir -p "$work"
failures=0
usage='usage: tallywick-eval [-p N | --precision N] [EXPRESSION ...]'

# check NAME STATUS EXPECTED_STDOUT STDIN [ARG...]; EXPECTED_STDOUT and STDIN take printf %b
# escapes (\n, \r).
check() {
  local name=$1 status=$2 expected=$3 input=$4
  shift 4
  printf '%b' "$input" >"$work/$name.in"
  printf '%b' "$expected" >"$work/$name.expected"
  "${emulator[@]}" "$exe" "$@" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err"
  local got=$?
  if ! cmp -s "$work/$name.out" "$work/$name.expected"; then
    echo "$name: stdout [$(cat -A "$work/$name.out")] expected [$(cat -A "$work/$name.expected")]"
    failures=$((failures + 1))
  elif [ "$got" != "$status" ]; then
    echo "$name: exit status $got expected $status"
    failures=$((failures + 1))
  elif [ "$status" = 2 ] && ! grep -qxF "$usage" "$work/$name.err"; then
    echo "$name: stderr [$(cat "$work/$name.err")] lacks the usage line"
    failures=$((failures + 1))
  fi
}

#~ Expressions as arguments.
check worked 0 '2.12765957446808510638297872340425531914893617021276\n' '' '100/(40+7)'
check negative_first 0 '-10\n' '' '-5*2'
check several 0 '2\n-0.5\n14\n' '' '1+1' '-.5' '2 * (3 + 4)'
check precision_short 0 '0.3333\n' '' -p 3 1/3
check precision_after 0 '3\n' '' 22/7 --precision 0
check precision_max 0 '0.125\n' '' -p 2147483647 1/8
check precision_zeros 0 '0.66666666\n' '' -p 007 2/3
check one_message 1 "2\nExponent '^' is not supported.\n3\n" '' '1+1' '1^2' 3
check empty_argument 1 'No expression.\n' '' ''
check end_of_options 1 'Invalid character.\n3\n' '' -- -p 3
check minus_paren 1 "Operator must be preceded by number or ')'.\n" '' '-(1)'
check zero_dividend 0 '0\n0\n' '' 0/5 '(5-5)%3'

#~ Usage errors: the usage line on stderr, nothing on stdout, status 2.
check unknown_option 2 '' '' -x 1
check unknown_long 2 '' '' --prec 3 1
check missing_value 2 '' '' 1 -p
check negative_value 2 '' '' -p -1 1
check too_large 2 '' '' -p 2147483648 1
check not_a_number 2 '' '' --precision 5x 1
check empty_value 2 '' '' -p '' 1
check attached_value 2 '' '' -p5 1

#~ Help on stdout, status 0, whatever else is on the line.
for option in -h --help; do
  "${emulator[@]}" "$exe" 1+1 "$option" </dev/null >"$work/help.out" 2>/dev/null
  status=$?
  if [ "$status" != 0 ] || [ "$(head -n 1 "$work/help.out")" != "$usage" ]; then
    echo "$option: status $status, output [$(cat "$work/help.out")]"
    failures=$((failures + 1))
  fi
done

#~ Standard input: one expression per line, LF or CRLF, the last line needs no LF.
check lines 0 '2\n6\n7\n' '1+1\n2*3\r\n7'
check empty_line 1 '1\nNo expression.\n2\n' '1\n\n2\n'
check no_input 0 '' ''
check cr_inside 1 'Invalid character.\n' '1\r2\n'
check cr_at_the_end 1 '1\nInvalid character.\n' '1\r\n1\r'
check stdin_precision 0 '0.33\n0.66\n' '1/3\n2/3\n' -p 1
long=$(printf '1+%.0s' $(seq 100000))
check long_lines 0 '100001\n100002\n' "${long}1\n${long}2\r\n"

#~ Input that cannot be read and output that cannot be written: a line on stderr, status 1.
# check_io NAME STDIN_PATH STDOUT_PATH [ARG...]
check_io() {
  local name=$1 input=$2 output=$3
  shift 3
  "${emulator[@]}" "$exe" "$@" <"$input" >"$output" 2>"$work/$name.err"
  local got=$?
  if [ "$got" != 1 ] || ! grep -q '^tallywick-eval: cannot ' "$work/$name.err"; then
    echo "$name: exit status $got, stderr [$(cat "$work/$name.err")]"
    failures=$((failures + 1))
  fi
}
if [ -w /dev/full ]; then
  check_io full_arguments /dev/null /dev/full 1+1
  check_io full_stdin "$work/lines.in" /dev/full
  check_io full_help /dev/null /dev/full --help
fi
check_io stdin_directory "$work" "$work/stdin_directory.out"

if [ "$failures" -gt 0 ]; then
  echo "$failures tallywick-eval case(s) failed"
  exit 1
fi
echo "all tallywick-eval cases passed"
