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
      mingw_root=/usr/i686-w64-mingw32 objdump=i686-w64-mingw32-objdump machine=i686
      toolchain=$sdk_root/cmake/mingw-i686.cmake ;;
    x64)
      msvc_target=x86_64-pc-windows-msvc lld_machine=x64 lld_extra=
      mingw_root=/usr/x86_64-w64-mingw32 objdump=x86_64-w64-mingw32-objdump machine=x86_64
      toolchain=$sdk_root/cmake/mingw-x86_64.cmake ;;
    *) fail "no such architecture: $1" ;;
  esac
}

# The frames each sample is asked for.
sample_frames=5

# check_sample_output LOG HANDS: the sample printed sample_frames lines
# "frame N: HANDS hands", N rising (each a new frame, none twice).
check_sample_output() {
  local log=$1 hands=$2 previous=0 seen=0 sequence
  while read -r sequence; do
    if ((sequence <= previous)); then
      echo "FAILED: frame $sequence came after frame $previous: $(cat "$log")" >&2
      return 1
    fi
    previous=$sequence
    seen=$((seen + 1))
  done < <(tr -d '\r' <"$log" | sed -n "s/^frame \([0-9][0-9]*\): $hands hands.*/\1/p")
  if ((seen != sample_frames)); then
    echo "FAILED: $seen of $sample_frames frames of $hands hands: $(cat "$log")" >&2
    return 1
  fi
}

# check_release_files PACKAGE FILE...: the unpacked release folder PACKAGE holds
# exactly FILE... (its versioned library names aside), and its SHA256SUMS gives
# every other file with its true sum.
check_release_files() {
  local package=$1 listed wanted summed
  shift
  listed=$(cd "$package" && find . ! -type d | sed 's|^\./||' | grep -v '^lib/libOrvane\.so\.[0-9.]*$' | LC_ALL=C sort)
  wanted=$(printf '%s\n' "$@" | LC_ALL=C sort)
  if [[ $listed != "$wanted" ]]; then
    echo "FAILED: the archive's files differ from the release's:"$'\n'"$(diff <(echo "$wanted") <(echo "$listed"))" >&2
    return 1
  fi
  summed=$(sed 's/^[0-9a-f]\{64\}  //' "$package/SHA256SUMS" | LC_ALL=C sort)
  listed=$(cd "$package" && find . -type f ! -path ./SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  if [[ $summed != "$listed" ]] || ! (cd "$package" && sha256sum --quiet -c SHA256SUMS); then
    echo "FAILED: SHA256SUMS in the archive does not give every file its sum" >&2
    return 1
  fi
}
