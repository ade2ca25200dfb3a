# Sourced by the SDK's test scripts: Windows programs under Wine, in the prefix
# that ORVANE_WINEPREFIX and ORVANE_WINEARCH name (a server is kept up by the
# caller), and the simulated tracker in the background.
sdk_source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sdk_root=$(cd "$sdk_source/../.." && pwd)
simulator_pid=

run_windows() { "$sdk_root/cmake/wine-run" "$@"; }

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# start_background LOG EXE ARGS...: a program of its own (wine-run execs Wine,
# which execs the Windows process: $! is that process); background_pid names it.
# Its output goes to LOG, so that nothing it leaves behind holds ours open.
start_background() {
  local log=$1
  shift
  "$sdk_root/cmake/wine-run" "$@" >"$log" 2>&1 </dev/null &
  background_pid=$!
}

# start_simulator EXE HANDS: the simulated tracker, posting until it is stopped.
start_simulator() {
  start_background /dev/null "$1" simulate --rate 200 --hands "$2" --seconds 3600
  simulator_pid=$background_pid
}

# Its end is a kill: the channel it leaves goes with the prefix's last handle.
stop_simulator() {
  if [[ -n $simulator_pid ]]; then
    kill -9 "$simulator_pid" 2>/dev/null
    wait "$simulator_pid" 2>/dev/null
    simulator_pid=
  fi
}
trap stop_simulator EXIT

# arch_settings x86|x64: the tools of one bitness.
arch_settings() {
  case $1 in
    x86)
      msvc_target=i686-pc-windows-msvc lld_machine=x86 lld_extra=/safeseh:no
      mingw_root=/usr/i686-w64-mingw32 objdump=i686-w64-mingw32-objdump strip=i686-w64-mingw32-strip
      machine=i686
      toolchain=$sdk_root/cmake/mingw-i686.cmake ;;
    x64)
      msvc_target=x86_64-pc-windows-msvc lld_machine=x64 lld_extra=
      mingw_root=/usr/x86_64-w64-mingw32 objdump=x86_64-w64-mingw32-objdump strip=x86_64-w64-mingw32-strip
      machine=x86_64
      toolchain=$sdk_root/cmake/mingw-x86_64.cmake ;;
    *) fail "no such architecture: $1" ;;
  esac
}
