# Sourced by the archive tests' scripts: Windows programs under Wine, in the prefix
# that ORVANE_WINEPREFIX and ORVANE_WINEARCH name (a server is kept up by the
# caller), and the simulated tracker in the background.
test_source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$test_source/../.." && pwd)
simulator_pid=

run_windows() { "$source_root/cmake/wine-run" "$@"; }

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
  "$source_root/cmake/wine-run" "$@" >"$log" 2>&1 </dev/null &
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

# relay_shows_hands HANDS LOG COMMAND...: the relay that COMMAND (a program, not
# a function) starts on a port the system chooses serves the simulator's hands
# 1..HANDS on /frames to a client of Debian's Python websockets, and stops
# cleanly on SIGINT.
relay_shows_hands() {
  local hands=$1 log=$2 relay_pid port="" waited got status
  shift 2
  # A background job of a script ignores SIGINT unless it is given back.
  env --default-signal=INT "$@" --listen 127.0.0.1:0 >"$log" 2>&1 </dev/null &
  relay_pid=$!
  for ((waited = 0; waited < 300; ++waited)); do
    # A Windows program's lines end in CR LF.
    port=$(tr -d '\r' <"$log" | sed -n 's|^frames: *ws://127\.0\.0\.1:\([0-9]*\)/frames$|\1|p')
    [[ -z $port ]] || break
    sleep 0.1
  done
  [[ -n $port ]] || { kill -9 "$relay_pid"; wait "$relay_pid"; fail "the relay served nothing: $(cat "$log")"; }
  got=$(timeout 30 /usr/bin/python3 -c '
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(f"ws://127.0.0.1:{sys.argv[1]}/frames") as client:
        while True:
            message = json.loads(await client.recv())
            # A status comes first and once a second; frames carry the hands.
            if message["type"] == "frame" and message["hands"]:
                print(*[hand["id"] for hand in message["hands"]])
                return
asyncio.run(main())' "$port" 2>&1)
  kill -INT "$relay_pid"
  status=0
  wait "$relay_pid" || status=$?
  [[ $got == "$(seq -s ' ' 1 "$hands")" ]] || fail "the relay did not serve hands 1..$hands: $got; $(cat "$log")"
  [[ $status -eq 0 ]] || fail "the relay did not stop cleanly (exit $status): $(cat "$log")"
}

# arch_settings x86|x64: the tools of one bitness.
arch_settings() {
  case $1 in
    x86)
      msvc_target=i686-pc-windows-msvc lld_machine=x86 lld_extra=/safeseh:no
      mingw_root=/usr/i686-w64-mingw32 objdump=i686-w64-mingw32-objdump strip=i686-w64-mingw32-strip
      machine=i686
      toolchain=$source_root/cmake/mingw-i686.cmake archive_toolchain=mingw-w64-i686.cmake ;;
    x64)
      msvc_target=x86_64-pc-windows-msvc lld_machine=x64 lld_extra=
      mingw_root=/usr/x86_64-w64-mingw32 objdump=x86_64-w64-mingw32-objdump strip=x86_64-w64-mingw32-strip
      machine=x86_64
      toolchain=$source_root/cmake/mingw-x86_64.cmake archive_toolchain=mingw-w64-x86_64.cmake ;;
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

# What every release folder holds beside its libraries, tools and wheels.
release_files=(CHANGELOG.md LICENSE README.md SHA256SUMS include/orvane.h include/orvane/records.h
  docs/using-orvane.md docs/performance.md docs/recording-format.md docs/monitor-json.schema.json docs/relay.md
  share/orvane/relay/frames.schema.json lib/cmake/Orvane/OrvaneConfig.cmake
  lib/cmake/Orvane/OrvaneConfigVersion.cmake bindings/csharp/Orvane.cs samples/README.md samples/c/frames.c
  samples/cpp/frames.cpp samples/cmake/CMakeLists.txt samples/csharp/Frames.cs samples/python/frames.py
  samples/webxr/index.html samples/webxr/package.json samples/webxr/package-lock.json)

# unpack_release ARCHIVE FOLDER PLATFORM: checks ARCHIVE (.zip or .tar.gz)
# against the SHA256SUMS beside it and unpacks it into the empty FOLDER, which
# must then hold just the folder orvane-VERSION-PLATFORM. Sets name, version
# and package (that folder's path).
unpack_release() {
  local archive=$1 folder=$2 platform=$3
  name=$(basename "$archive")
  name=${name%.zip}
  name=${name%.tar.gz}
  version=${name#orvane-}
  version=${version%-"$platform"}
  package=$folder/$name
  (cd "$(dirname "$archive")" && grep " $(basename "$archive")\$" SHA256SUMS | sha256sum --quiet -c) ||
    fail "$archive does not match SHA256SUMS"
  case $archive in
    *.zip) unzip -q "$archive" -d "$folder" ;;
    *) tar -xzf "$archive" -C "$folder" ;;
  esac || fail "unpacking $archive"
  [[ -d $package && $(ls "$folder") == "$name" ]] || fail "the archive does not hold just the folder $name"
}

# check_release TITLE FILE...: the unpacked release folder $package holds
# exactly FILE... (its versioned library names aside), its SHA256SUMS gives
# every other file with its true sum, README.md has the heading "# TITLE",
# CHANGELOG.md an entry for $version, the guide names the folder, and the
# licence is MIT's.
check_release() {
  local title=$1 listed wanted summed
  shift
  listed=$(cd "$package" && find . ! -type d | sed 's|^\./||' | grep -v '^lib/libOrvane\.so\.[0-9.]*$' | LC_ALL=C sort)
  wanted=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [[ $listed == "$wanted" ]] ||
    fail "the files of $name differ from the release's:"$'\n'"$(diff <(echo "$wanted") <(echo "$listed"))"
  summed=$(sed 's/^[0-9a-f]\{64\}  //' "$package/SHA256SUMS" | LC_ALL=C sort)
  listed=$(cd "$package" && find . -type f ! -path ./SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  [[ $summed == "$listed" ]] && (cd "$package" && sha256sum --quiet -c SHA256SUMS) ||
    fail "SHA256SUMS in $name does not give every file its sum"
  grep -qx "# $title" "$package/README.md" || fail "README.md is not headed '# $title'"
  grep -q "^## \[$version\]" "$package/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
  grep -q "$name" "$package/docs/using-orvane.md" || fail "the guide does not name the folder $name"
  grep -q '^MIT License' "$package/LICENSE" || fail "LICENSE is not the MIT licence"
  check_guide
}

# check_guide: the guide of $package speaks of its own platform only: no part
# marker is left, and none of the other platform's folders is named.
check_guide() {
  local guide=$package/docs/using-orvane.md foreign
  grep -n -- '<!-- only:\|<!-- end only -->' "$guide" && fail "the guide keeps its part markers"
  case $name in
    *-windows) foreign='~/orvane-\|linux-x86_64\.whl\|bin/orvane-monitor\b' ;;
    *) foreign='bin\\x64\|bin\\x86\|C:\\orvane\|win_amd64\.whl\|orvane-monitor\.exe' ;;
  esac
  grep -n -- "$foreign" "$guide" && fail "the guide of $name names the other platform's files (above)"
  return 0
}

# check_json_lines FILE: each line of FILE that opens with '{' is an
# orvane-monitor --json line that the archive's schema accepts; there is one.
check_json_lines() {
  /usr/bin/python3 - "$1" "$package/docs/monitor-json.schema.json" <<'PYTHON' || fail "the monitor's JSON in $1"
import json, sys
import jsonschema
schema = json.load(open(sys.argv[2], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
lines = [line for line in open(sys.argv[1], encoding="utf-8", errors="replace") if line.startswith("{")]
assert lines, "no JSON line"
for line in lines:
    jsonschema.validate(json.loads(line), schema, cls=jsonschema.Draft202012Validator)
PYTHON
}
