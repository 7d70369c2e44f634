#!/usr/bin/env bash
# Installs what is missing, builds, lays out an installation folder and runs the main program on
# it with the simulators, plays the scripted actions (scripts/demo/actions.sh) once kiv is in its
# operating mode, and shows what the run left (scripts/demo/summary.sh):
#   <root>/bin               programs and libraries
#   <root>/Data/Parameters   sample settings (scripts/demo/Parameters; a file already there is kept)
#   <root>/Data/Keys         the signing stand-in's key, made for this installation
#   <root>/Data/Context      context files
#   <root>/D/KIV/log         trace folder ("D:\KIV\log\")
#   <root>/D/KIV/Data        backup context folder ("D:\KIV\Data")
#   <root>/Registry          registry store and the recorded power requests
#   <root>/Run               simulators' ptys and control sockets, call logs of the simulated libraries
# The root is named "out", as on the machine, so that the programs' folder "..\..\out\bin\" is
# <root>/bin itself.
# Usage: scripts/demo.sh [--keep] [--seconds N] [--no-build] [root]
#   --keep        after the summary, leave kiv running until Ctrl-C (or SIGHUP)
#   --seconds N   seconds kiv runs in its operating mode, the actions included, before the
#                 console-close signal or, with --keep, before the summary (default 5)
#   --no-build    use the programs already built in ${BUILD_DIR:-build} (install and build skipped)
#   root          default: demo-root/out in the project folder
# Ends with 0 when kiv reached its operating mode and every action reached the traces, else 1.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

keep=0
seconds=5
build=1
root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --seconds) seconds="$2"; shift ;;
    --no-build) build=0 ;;
    *) root="$1" ;;
  esac
  shift
done
root=$(realpath -m "${root:-$project/demo-root/out}")
build_dir=${BUILD_DIR:-build}

banner() { echo; echo "==== $*"; }

if [ "$build" = 1 ]; then
  banner "Installing what is missing"
  bash scripts/install-deps.sh
  banner "Building into $build_dir (the first build takes a while; ninja shows its progress)"
  bash scripts/build.sh
fi

banner "Laying out the installation in $root"
mkdir -p "$root"/{bin,Data/Parameters,Data/Context,Data/Version,Data/Recycled,Data/Keys,D/KIV/log,D/KIV/Data,Registry,Run}
rm -f "$root"/Run/sim-*.calls "$root"/Run/SimCash-*.calls
find "$build_dir/bin" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so' \) -exec cp -f {} "$root/bin/" \;
cp -rn scripts/demo/Parameters/. "$root/Data/Parameters/" 2>/dev/null || true
# The user-interface program's stand-in lies beside kiv, which starts it as "KIV_MMI.exe"; it
# answers from its script and logs every payload it receives under Run/. It listens on
# KIV_MMI_PORT (the machine's 12580 when set so); the demo takes a free loopback port,
# so that runs side by side on one computer never meet.
cp -f scripts/demo/KIV_MMI.script "$root/bin/KIV_MMI.script"
mkdir -p "$root/Data/MMI/MMI Usager"
rm -f "$root/Run/mmi-payloads.log"
if [ -z "${KIV_MMI_PORT:-}" ]; then
  KIV_MMI_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
export KIV_MMI_PORT
# The signing stand-in's key: random, made once per installation, readable by its owner only.
if [ ! -s "$root/Data/Keys/security.key" ]; then
  (umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$root/Data/Keys/security.key" && echo >>"$root/Data/Keys/security.key")
fi
# The version handler's labels: the program, the servitude's simulated driver and two built libraries.
printf '[VERSION_HANDLER]\r\n1=KIV,Main program\r\n106=Servitude,Servitude,..\\bin\\libSimPeripherals.so\r\n107=Servitude driver,Servitude driver\r\n121=Pivrel,Ticket processing,..\\bin\\libPivrel.so\r\n122=Rororoduz,Cash driver,..\\bin\\libRororoduz_Brenlo.so\r\n110=Platform,Platform\r\n111=Kernel,Kernel\r\n' \
  >"$root/Data/Parameters/VersionHandler.ini"
# The parameter catalogue on disk, signed with that key, beside the parameter files: the version
# manager verifies it at start and the mode manager's version check lets the machine go into
# service. New versions come from the central system's FTP server (the central parameters action).
printf '[Version Component]\r\nFiles Path=..\\Data\\Version\r\nStandalone Mode=1\r\nVersion Trace Level=4\r\nBackup Software Path=..\\Backup\r\nControl Version=0\r\nPeriod Between Two MCF=0\r\n' \
  >"$root/Data/Parameters/Version.ini"
# Each run starts from this catalogue: the version a former run fetched goes, with the version
# manager's and the parameters component's contexts that name it.
rm -f "$root/Data/Version/KIV.cnf" "$root/Data/Version/pspblk1.001" "$root"/Data/Context/Version*.dat \
  "$root"/D/KIV/Data/Version*.dat "$root"/Data/Context/Parameters.dat "$root"/D/KIV/Data/Parameters.dat
# The catalogue lists the program list and the central parameter files of a four-stop line (stations
# 1 to 4, the machine at station 2, fares 15, 20 and 25 from it, the token product 310), the agent list
# and a black list; the version manager loads them into the parameters component at start.
# The demo's agent: the agent list holds the check value of the password the demo keys in, and the
# agent-type code 7 that the profile of Application.ini lists.
demo_agent_id=5
demo_agent_password=Kq2468
paramgen() { "$root/bin/paramgen" "$root/bin/libCorvasec.so" "$root/Data/Keys/security.key" "$@"; }
demo_catalogue=(
  "vtype=1 type=6 location=/SOFT name=PROGS ext=001 version=1 date=100"
  "vtype=1 type=1 location=PARAM name=afcsosp ext=008 version=8 date=100"
  "vtype=1 type=4 location=PARAM name=ppfatab ext=005 version=5 date=100"
  "vtype=1 type=7 location=PARAM name=ppspagl ext=001 version=1 date=100"
)
if [ -x "$root/bin/paramgen" ]; then
  { paramgen 8 "$root/Data/Version/afcsosp.008" "line=1 stops=4 stations=1:A,2:B,3:C,4:D deviation=10" &&
    paramgen 5 "$root/Data/Version/ppfatab.005" "grid=0,15,20,25,0,15,20,0,15,0 products=310,311,400,430 group.310=7:0:0 group.311=7:0:0 options.311=1/8/SJT group.400=3:401:300" &&
    paramgen 1 "$root/Data/Version/ppspagl.001" \
      "id=$demo_agent_id level=7 pin=$(python3 scripts/demo/agent-ticket.py pin "$demo_agent_password") stations=2" &&
    paramgen 6 "$root/Data/Version/pspblk1.006" &&
    paramgen 20 "$root/Data/Version/KIV.cnf" "${demo_catalogue[@]}" \
      "vtype=1 type=10 location=PARAM name=pspblk1 ext=006 version=6 date=100" &&
    paramgen 3 "$root/Data/Version/PROGS.001" "location=bin name=kiv ext=001"; } ||
    echo "  the parameter catalogue could not be written"
fi
# A new installation's counters hold the serial numbers of the cash boxes put in at commissioning.
python3 scripts/demo/seed-boxes.py "$root"
echo "  programs:  $root/bin"
echo "  settings:  $root/Data/Parameters"
echo "  traces:    $root/D/KIV/log"
if [ ! -x "$root/bin/kiv" ]; then
  echo "The main program is not built yet; nothing to run."
  exit 1
fi

export KIV_ROOT="$root"
# shellcheck source=demo/traces.sh
source scripts/demo/traces.sh
# shellcheck source=demo/actions.sh
source scripts/demo/actions.sh
# shellcheck source=demo/summary.sh
source scripts/demo/summary.sh
# The settings a further run of an interrupted demo left in place go back first.
for further in "${demo_further_runs[@]}"; do "further_${further}_restore"; done

# The cash devices' simulators on the ports of the sample settings (Rororoduz.ini): the coin
# change module on COM1, the tag reader board on COM7, the bill dispenser on COM10. The
# recycler's control library and the I/O board library stand-ins lie beside the programs,
# where the cash library loads them. The hopper dispenser board gets none: nothing in the
# system opens its line.
sims=()
kiv=""
start_sim() {
  "$root/bin/$1" "${@:2}" >"$root/Run/$1-${*: -1}.out" 2>&1 &
  sims+=($!)
  echo "  simulator: $* (pid $!)"
}
stop_all() {
  if [ -n "$kiv" ] && kill -0 "$kiv" 2>/dev/null; then kill -HUP "$kiv" 2>/dev/null || true; wait "$kiv" 2>/dev/null || true; fi
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT
trap 'exit 129' HUP
trap 'exit 143' TERM
wait_socket() {
  local i
  for ((i = 0; i < 100; i++)); do [ -S "$root/Run/$1" ] && return 0; sleep 0.1; done
  echo "  the simulator's control socket $1 did not appear" >&2
  return 1
}

banner "Starting the simulators"
rm -f "$root"/Run/*.sock
start_sim esm2500sim 1
start_sim tagboardsim 7
start_sim f56sim 10
wait_socket esm2500-COM1.sock
wait_socket tagboard-COM7.sock
wait_socket f56-COM10.sock
# A tag on each of the tag reader board's eight channels: the cash boxes the library reads there.
# Serial 7000 + channel; content bytes 13 and 14 repeat it (a token box's number is read there).
# The coin box's (channel 4) is tag-managed: its content is a coin box's of this machine (box type
# 2, equipment type 1, station 2, amount 0, 2026-01-01 00:00 UTC, operator 5), which the bridge
# reads and rewrites.
for channel in 0 1 2 3 4 5 6 7; do
  content=$(printf '%026x%04x00' 0 $((7000 + channel)))
  [ "$channel" = 4 ] && content=$(printf '020102000000006955b9000005%04x00' $((7000 + channel)))
  device tagboard-COM7.sock tag "$channel" "$((7000 + channel))" "$content" >/dev/null
done
for lib in libBnrCtlW32.so libDioDLL.so; do
  [ -f "$root/bin/$lib" ] && echo "  stand-in:  $lib"
done

# The central system's FTP server for the file-transfer component: pyftpdlib on a
# loopback port of this run, serving <root>/Central/FTP; FileCom.ini points at it and traces the
# component at level 5, where it notes the station context the central files action waits for.
start_ftp_peer() {
  local python="" candidate
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c "import pyftpdlib" 2>/dev/null; then python=$candidate; break; fi
  done
  [ -n "$python" ] || { echo "  no Python with pyftpdlib: no FTP server"; return 0; }
  mkdir -p "$root/Central/FTP/UD" "$root/Central/FTP/EOD" "$root/Central/FTP/LOG"
  rm -f "$root/Run/ftp.port"
  "$python" "$project/tests/support/ftp_peer.py" --port-file "$root/Run/ftp.port" --root "$root/Central/FTP" \
    --user kiv --password demo-ftp >"$root/Run/ftp-peer.out" 2>&1 &
  sims+=($!)
  for _ in $(seq 1 100); do [ -f "$root/Run/ftp.port" ] && break; sleep 0.1; done
  [ -f "$root/Run/ftp.port" ] || { echo "  the FTP server did not start"; return 0; }
  printf '[FileCom Component]\r\nFileCom Trace Level=5\r\nServer Name=127.0.0.1\r\nServer Port=%s\r\nUsername=kiv\r\nPassword=demo-ftp\r\nPeriod=5\r\n' \
    "$(cat "$root/Run/ftp.port")" >"$root/Data/Parameters/FileCom.ini"
  chmod 600 "$root/Data/Parameters/FileCom.ini"
  echo "  FTP server: pyftpdlib on 127.0.0.1:$(cat "$root/Run/ftp.port") serving $root/Central/FTP (pid ${sims[-1]})"
}
start_ftp_peer

# The central system's time server: centralsim answers NTP on a loopback port of
# this run, one second ahead. Once the overall parameters are loaded their maximum time
# deviation (10 s, afcsosp above) is the one in force, so the first difference is taken
# without a reboot; the settings' threshold (also 10 s) holds until then.
start_time_server() {
  [ -x "$root/bin/centralsim" ] || return 0
  rm -f "$root/Run/centralsim.sock"
  "$root/bin/centralsim" >"$root/Run/centralsim.out" 2>&1 &
  sims+=($!)
  local answer=""
  for _ in $(seq 1 50); do
    answer=$("$root/bin/simctl" --socket centralsim.sock ntp start 2>/dev/null) && break
    sleep 0.1
  done
  [ "${answer%% *}" = ok ] || { echo "  the time server did not start"; return 0; }
  "$root/bin/simctl" --socket centralsim.sock ntp set offset=1 >/dev/null
  export KIV_NTP_PORT=${answer#ok }
  printf '[TimeWatcher Component]\r\nTimeWatcher Trace Level=4\r\nTime Delta Threshold=10\r\nName Server=127.0.0.1\r\n' \
    >"$root/Data/Parameters/TimeWatcher.ini"
  echo "  time server: centralsim on 127.0.0.1:$KIV_NTP_PORT, 1 s ahead (pid ${sims[-1]})"
}
start_time_server

# The central link's presence port: a UDP port free on this machine now, so the demo never meets
# another program on the default 37026. A context made by an earlier run would keep that run's
# port, which another program may hold by now: the component's context goes, so this port holds.
# The link is signed both ways (the security agent's key, which centralsim loads too), only
# centralsim's loopback address may register, and the ORB listens on a free loopback port.
lay_central_link() {
  local port orb
  port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("", 0)); print(s.getsockname()[1])' 2>/dev/null) || return 0
  orb=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) || return 0
  rm -f "$root"/Data/Context/MsgCom.* "$root"/D/KIV/Data/MsgCom.*
  printf '[MSGCOM]\r\nUdpPort=%s\r\nOrbPort=%s\r\nCentralAddresses=127.0.0.1\r\nSignedChallenge=1\r\nTraceLevel=5\r\n' \
    "$port" "$orb" >"$root/Data/Parameters/MsgCom.ini"
  mkdir -p "$root/KIV_NTP"
}
lay_central_link

# Commissioning: on a new installation kiv's version manager loads the catalogue's parameter files
# into the parameters component, which names them in its context; ticket processing takes them at
# its start, so a first short run of kiv lays them in before the demo's own run.
if ! grep -a -q "p.p.f.a.t.a.b" "$root/Data/Context/Parameters.dat" 2>/dev/null; then
  banner "Commissioning run: kiv loads the parameter files once (its console output: $root/Run/kiv-commissioning.out)"
  (cd "$root/bin" && exec ./kiv) >"$root/Run/kiv-commissioning.out" 2>&1 &
  kiv=$!
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$kiv" 2>/dev/null || break
    grep -a -q "p.p.f.a.t.a.b" "$root/Data/Context/Parameters.dat" 2>/dev/null && break
    sleep 0.1
  done
  kill -HUP "$kiv" 2>/dev/null || true
  for ((i = 0; i < 600; i++)); do kill -0 "$kiv" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$kiv" 2>/dev/null || true
  wait "$kiv" 2>/dev/null || true
  kiv=""
  echo "  parameter files named in the parameters component's context"
fi

run_mark="$root/Run/demo-run-start"
touch "$run_mark"
run_start=$(date +'%F %T')
started=$(date +%s)
banner "Running kiv (its console output: $root/Run/kiv.out)"
(cd "$root/bin" && exec ./kiv) >"$root/Run/kiv.out" 2>&1 &
kiv=$!

reached=no
for ((i = 0; i < 1200; i++)); do
  kill -0 "$kiv" 2>/dev/null || break
  if mode_reached; then reached=yes; break; fi
  sleep 0.1
done
if [ "$reached" = yes ]; then
  echo "  operating mode reached after $(($(date +%s) - started)) s (this run's Mode.txt: \"INITIALIZATION DONE\")"
  deadline=$(($(date +%s) + seconds))
  banner "Scripted actions"
  for action in "${demo_actions[@]}"; do "action_$action"; done
  while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$kiv" 2>/dev/null; do sleep 0.2; done
elif kill -0 "$kiv" 2>/dev/null; then
  echo "  kiv did not reach its operating mode within 120 s"
else
  echo "  kiv ended before its operating mode"
fi

if [ "$keep" = 0 ] && kill -0 "$kiv" 2>/dev/null; then
  echo "  closing kiv's console (SIGHUP): kiv records a reboot request and ends"
  kill -HUP "$kiv"
fi
if [ "$keep" = 0 ] || ! kill -0 "$kiv" 2>/dev/null; then
  code=0
  wait "$kiv" || code=$?
  kiv=""
  echo "  kiv ended with exit code $code"
fi

show_summary

# Further runs: actions that need settings kiv reads only at its start. A topic file names the run
# in demo_further_runs and gives further_<name>_settings (lays them), further_<name>_actions (its
# actions) and further_<name>_restore (puts the settings back). Each run starts kiv again, plays
# its actions once kiv is in its operating mode, closes the console and lists its actions' results.
further_run() {
  local name=$1 from=${#action_results[@]} result action verdict text i
  local -n further_actions="further_${name}_actions"
  banner "Further run \"$name\" (its console output: $root/Run/kiv-$name.out)"
  "further_${name}_settings"
  touch "$run_mark"
  (cd "$root/bin" && exec ./kiv) >"$root/Run/kiv-$name.out" 2>&1 &
  kiv=$!
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$kiv" 2>/dev/null || break
    mode_reached && break
    sleep 0.1
  done
  if mode_reached; then
    for action in "${further_actions[@]}"; do "action_$action"; done
  else
    for action in "${further_actions[@]}"; do missed "$action" "kiv did not reach its operating mode in the further run"; done
  fi
  kill -HUP "$kiv" 2>/dev/null || true
  wait "$kiv" 2>/dev/null || true
  kiv=""
  "further_${name}_restore"
  echo "Scripted actions of the further run \"$name\":"
  for result in "${action_results[@]:$from}"; do
    IFS='|' read -r verdict action text <<<"$result"
    printf "    %-8s %-14s %s\n" "$verdict" "$action" "$text"
  done
}
if [ "$keep" = 0 ] && [ "$reached" = yes ]; then
  for further in "${demo_further_runs[@]}"; do further_run "$further"; done
fi

if [ "$keep" = 1 ] && [ -n "$kiv" ]; then
  echo
  echo "kiv keeps running (pid $kiv); Ctrl-C ends it and shows the summary again."
  trap 'kill -INT "$kiv" 2>/dev/null || true' INT
  code=0
  wait "$kiv" || code=$?
  if kill -0 "$kiv" 2>/dev/null; then code=0; wait "$kiv" || code=$?; fi
  kiv=""
  show_summary
  echo "kiv ended with exit code $code"
fi

failed=0
[ "$reached" = yes ] || failed=1
for result in "${action_results[@]}"; do [ "${result%%|*}" = ok ] || failed=1; done
if [ "$failed" = 0 ]; then
  echo "Demo: operating mode reached and every scripted action seen in the traces."
else
  echo "Demo: FAILED: $([ "$reached" = yes ] && echo "an action did not reach the traces" || echo "no operating mode")."
fi
exit "$failed"
