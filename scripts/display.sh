# Sourced by scripts/run and scripts/test (not run by itself): a private Xvfb display and the
# project's Wine prefix. Needs Xvfb, xdpyinfo and Wine (scripts/bootstrap installs them).

# wine_environment ROOT: the Wine settings of every run, with the prefix in ROOT/build.
wine_environment() {
  export WINEPREFIX="$1/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# start_private_display [FIRST LAST]: starts Xvfb (1920 x 1080) on the first free display number
# from FIRST to LAST (by default 91 to 160, where scripts/test and scripts/package look),
# exports DISPLAY, sets xvfb_pid and waits until the server answers. Returns 1 when every
# number is taken.
# NOTE: two runs can find the same number free at once. The later Xvfb then exits (the lock
# is taken), and a run that went on with the other run's display would lose it when that run
# ends. So a display counts only when its lock file names our own server.
# -noreset: without it Xvfb resets whenever its last client leaves, and a program that starts
# just then (the next test's, after one that closed its window) finds no display.
start_private_display() {
  local n
  for n in $(seq "${1:-91}" "${2:-160}"); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
          export DISPLAY=":$n"
          return 0
        fi
        break
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" >/dev/null 2>&1
    wait "$xvfb_pid" 2>/dev/null
  done
  xvfb_pid=""
  return 1
}

# stop_private_display: ends the Xvfb that start_private_display started.
stop_private_display() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
}
