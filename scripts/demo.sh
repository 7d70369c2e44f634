#!/usr/bin/env bash
# Installs what is missing, builds, lays out an installation folder and runs
# the main program on it:
#   <root>/bin               programs and libraries
#   <root>/Data/Parameters   sample settings
#   <root>/Data/Context      context files
#   <root>/D/KIV/log         trace folder ("D:\KIV\log\")
#   <root>/D/KIV/Data        backup context folder ("D:\KIV\Data")
#   <root>/Registry          registry store and the recorded power requests
# The root is named "out", as on the machine, so that the programs' folder
# "..\..\out\bin\" is <root>/bin itself.
# Usage: scripts/demo.sh [--keep] [--seconds N] [root]
#   --keep        leave kiv running until Ctrl-C (or SIGHUP) instead of closing its console
#   --seconds N   seconds of running before the console-close signal (default 8)
#   root          default: demo-root/out in the project folder
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

keep=0
seconds=8
root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --seconds) seconds="$2"; shift ;;
    *) root="$1" ;;
  esac
  shift
done
root=$(realpath -m "${root:-$project/demo-root/out}")

bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null

mkdir -p "$root"/{bin,Data/Parameters,Data/Context,Data/Version,Data/Recycled,D/KIV/log,D/KIV/Data,Registry,Run}
rm -f "$root"/Run/sim-*.calls "$root"/Run/SimCash-*.calls
find "${BUILD_DIR:-build}/bin" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so' \) -exec cp -f {} "$root/bin/" \;
cp -rn scripts/demo/Parameters/. "$root/Data/Parameters/" 2>/dev/null || true
# The mode manager's trace at its most detailed level, unless the sample settings say otherwise.
if [ ! -f "$root/Data/Parameters/Mode.ini" ]; then
  printf '[Mode Component]\r\nMode Trace Level=5\r\n' > "$root/Data/Parameters/Mode.ini"
fi

echo "Installation laid out in $root"
echo "  programs:  $root/bin"
echo "  settings:  $root/Data/Parameters"
echo "  traces:    $root/D/KIV/log"
if [ ! -x "$root/bin/kiv" ]; then
  echo "The main program is not built yet; nothing to run."
  exit 0
fi

export KIV_ROOT="$root"
# The cash devices' simulators on the ports of the sample settings (Rororoduz.ini):
# the coin change module on COM1, the tag reader board on COM7, the hopper
# dispenser board on COM8, the bill dispenser on COM10. The recycler's control
# library and the I/O board library stand-ins lie beside the programs, where the
# cash library loads them.
sims=()
start_sim() {
  if [ -x "$root/bin/$1" ]; then
    "$root/bin/$1" "${@:2}" > "$root/$1${2#--}.out" 2>&1 &
    sims+=($!)
    echo "  simulator: $* (pid $!)"
  fi
}
stop_sims() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_sims EXIT
start_sim esm2500sim 1
start_sim tagboardsim 7
start_sim tagboardsim --hopper 8
start_sim f56sim 10
for lib in libBnrCtlW32.so libDioDLL.so; do
  [ -f "$root/bin/$lib" ] && echo "  stand-in: $lib"
done
device() { "$root/bin/simctl" --socket "$@"; }
# The central system's FTP server for the file-transfer component: pyftpdlib on a
# loopback port of this run, serving <root>/Central/FTP; FileCom.ini points at it.
start_ftp_peer() {
  local python="" candidate
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c "import pyftpdlib" 2>/dev/null; then python=$candidate; break; fi
  done
  [ -n "$python" ] || { echo "  no Python with pyftpdlib: no FTP server"; return 0; }
  mkdir -p "$root/Central/FTP/UD" "$root/Central/FTP/EOD"
  rm -f "$root/Run/ftp.port"
  "$python" "$project/tests/support/ftp_peer.py" --port-file "$root/Run/ftp.port" --root "$root/Central/FTP" \
    --user kiv --password demo-ftp > "$root/ftp-peer.out" 2>&1 &
  sims+=($!)
  for _ in $(seq 1 100); do [ -f "$root/Run/ftp.port" ] && break; sleep 0.1; done
  [ -f "$root/Run/ftp.port" ] || { echo "  the FTP server did not start"; return 0; }
  printf '[FileCom Component]\r\nServer Name=127.0.0.1\r\nServer Port=%s\r\nUsername=kiv\r\nPassword=demo-ftp\r\nPeriod=5\r\n' \
    "$(cat "$root/Run/ftp.port")" > "$root/Data/Parameters/FileCom.ini"
  chmod 600 "$root/Data/Parameters/FileCom.ini"
  echo "  FTP server: pyftpdlib on 127.0.0.1:$(cat "$root/Run/ftp.port") serving $root/Central/FTP (pid ${sims[-1]})"
}
start_ftp_peer
if [ "$keep" = 1 ]; then
  echo "Running the main program (Ctrl-C or closing the terminal stops it)..."
  (cd "$root/bin" && ./kiv) || true
else
  echo "Running the main program for $seconds s, then closing its console (SIGHUP)..."
  (cd "$root/bin" && exec ./kiv) > "$root/kiv.out" 2>&1 &
  kiv=$!
  ready=""
  for _ in $(seq 1 $((seconds * 10))); do
    kill -0 "$kiv" 2>/dev/null || break
    if [ -z "$ready" ] && [ -f "$root/D/KIV/log/Mode.txt" ] &&
       iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/Mode.txt" 2>/dev/null | grep -q "INITIALIZATION DONE"; then
      ready=yes
      echo "  operating mode reached"
      # A passenger presents a card to the front reader.
      if "$root/bin/simctl" FrontCscReader device 0 card place >/dev/null 2>&1; then
        echo "  a card presented to the front reader"
      fi
      # An agent opens door 0 and closes it again (the I/O board's door input).
      if device dio.sock input 7 1 >/dev/null 2>&1; then
        sleep 1
        device dio.sock input 7 0 >/dev/null
        echo "  door 0 opened and closed"
      fi
      # A one-dollar coin presented to the coin module; it takes coins while a payment opens it.
      if answer=$(device esm2500-COM1.sock coin 10 2>&1); then
        echo "  a coin presented to the coin module: taken"
      else
        echo "  a coin presented to the coin module: ${answer:-no answer} (its acceptor opens for a payment)"
      fi
      # A token hopper taken out of the token dispenser and put back.
      if "$root/bin/simctl" TokenDispenser device 1 extract 2 100 >/dev/null 2>&1; then
        "$root/bin/simctl" TokenDispenser device 1 insert 2 100 >/dev/null
        echo "  token hopper 1 extracted and inserted"
      fi
      # A passenger inserts a card into the card receiver; its built-in reader detects it.
      if "$root/bin/simctl" CscReceiver device 0 card insert >/dev/null 2>&1; then
        echo "  a card inserted into the card receiver"
      fi
    fi
    sleep 0.1
  done
  if kill -0 "$kiv" 2>/dev/null; then
    kill -HUP "$kiv"
  fi
  status=0
  wait "$kiv" || status=$?
  echo "kiv ended with exit code $status"
fi

# The supervision-tag dictionary laid in the settings, as the log component read it.
show_supervision_tags() {
  local file="$root/Data/Parameters/SupervisionTag.ini"
  [ -f "$file" ] || return 0
  echo
  echo "== Supervision tags ($file): $(grep -c '^[A-Z0-9]*=' "$file") tags"
  if [ -f "$root/D/KIV/log/Log.txt" ]; then
    local log
    log=$(iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/Log.txt" 2>/dev/null || true)
    grep "supervision tags read" <<<"$log" | tail -n 1 || true
    echo "  log tags without a rule: $(grep -c "is managed by SPS? INFORMATION NOT FOUND" <<<"$log" || true)"
  fi
}
show_supervision_tags

# The file-transfer component: its settings as read, and the transfers it ran.
show_file_transfer() {
  local file="$root/D/KIV/log/FileCom.txt"
  [ -f "$file" ] || return 0
  echo
  echo "== The file-transfer component (FileCom.txt); the central FTP folder holds:"
  iconv -f UTF-16 -t UTF-8 "$file" 2>/dev/null | grep -E "From .ini -> FileCom (Server|Userame|Password)|SendResult|Activate" | tail -n 12 || true
  find "$root/Central/FTP" -type f 2>/dev/null | sed "s|$root/||" | head -n 10
}
show_file_transfer

echo
echo "== Trace files ($root/D/KIV/log)"
ls -l "$root/D/KIV/log"
if [ -f "$root/D/KIV/log/Mode.txt" ]; then
  echo
  echo "== Last lines of Mode.txt"
  iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/Mode.txt" 2>/dev/null | tail -n 25 || true
fi
if [ -f "$root/D/KIV/log/FrontCscReader.txt" ]; then
  echo
  echo "== The front reader: its chip and the cards presented (FrontCscReader.txt)"
  iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/FrontCscReader.txt" 2>/dev/null | grep -E "MFRC SN|Auto Event" | tail -n 10 || true
fi
for trace in Rororoduz TokenDispenser Log; do
  if [ -f "$root/D/KIV/log/$trace.txt" ]; then
    echo
    echo "== $trace.txt: doors, boxes and hoppers"
    iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/$trace.txt" 2>/dev/null |
      grep -E "Door (Opened|Closed|Locked|Unlocked)|Rororoduz (EXTRACTION|INSERTION)|Hopper|CoinBox" | tail -n 12 || true
  fi
done
if [ -f "$root/D/KIV/log/Rororoduz.txt" ]; then
  echo
  echo "== The cash library on its simulators (Rororoduz.txt, EventFwdRororoduz.txt)"
  cashlog=$(iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/Rororoduz.txt" 2>/dev/null || true)
  for alarm in ALARM_DISCONNECTED ALARM_COIN_DISCONNECTED ALARM_BNA_DISCONNECTED ALARM_BNDISPENSER_DISCONNECTED \
               ALARM_TAGCONTROL_DISCONNECTED ALARM_IO8_DISCONNECTED; do
    if grep -q "InternalIntaSetAlarm( [0-9]*:[0-9]*, 1 ) .*Var=$alarm " <<<"$cashlog"; then
      echo "  $alarm raised"
    else
      echo "  $alarm never raised: connected"
    fi
  done
  echo "-- the door and coin events the host received"
  grep -E "EventType (180[1-4]|1602)\b" "$root/D/KIV/log/EventFwdRororoduz.txt" 2>/dev/null | tail -n 8 || true
  echo "-- the coin module's answers (Log_ESM2500)"
  cat "$root"/D/KIV/log/Log_ESM2500_*.txt 2>/dev/null | grep -E "Push|Coin" | tail -n 6 || true
fi
if [ -f "$root/D/KIV/log/Mode.txt" ]; then
  echo
  echo "== Mode.txt: the door events"
  iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/Mode.txt" 2>/dev/null | grep "ProcessServitudeAutoEvents" | tail -n 8 || true
fi
if [ -f "$root/D/KIV/log/CscReceiver.txt" ]; then
  echo
  echo "== The card receiver: the card inserted and detected (CscReceiver.txt)"
  iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/CscReceiver.txt" 2>/dev/null | grep -E "AUTO Event" | tail -n 10 || true
fi
echo
echo "== Simulated driver libraries: call logs ($root/Run/sim-*.calls)"
for calls in "$root"/Run/sim-*.calls; do
  [ -f "$calls" ] || continue
  echo "-- $(basename "$calls" .calls | sed 's/^sim-//'): lights, LED messages and the other calls"
  grep -E "StartSoundSignal|DisplayLed|SwitchOff|Lock|Unlock|ReadMfrcSerialNumber|SetReaderIdentity" "$calls" | tail -n 40 || true
done
echo
echo "== Printed receipt pages ($root/Run/sim)"
ls -l "$root/Run/sim" 2>/dev/null || echo "(none printed yet)"
echo
echo "== Context files"
ls -l "$root/Data/Context" "$root/D/KIV/Data"
echo
echo "== Registry ($root/Registry)"
find "$root/Registry" -name .values -print -exec cat {} \;
echo
echo "== Recorded final actions ($root/Registry/power-requests.log)"
cat "$root/Registry/power-requests.log" 2>/dev/null || echo "(none)"
