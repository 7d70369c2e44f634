# The summary of one demo run; sourced by scripts/demo.sh.
# Needs: root, run_mark, run_start (date +'%F %T' when kiv started), action_results.

# Every trace of this run, as UTF-8, each line prefixed with its file name and a tab.
all_traces_of_run() {
  local file
  find "$(log_dir)" -maxdepth 1 -name '*.txt' -newer "$run_mark" | sort | while read -r file; do
    as_utf8 "$file" | sed "s|^|$(basename "$file" .txt)\t|"
  done
}

# "component:alarm name" for every alarm a service named in its traces (the service base traces
# "InternalIntaSetAlarm( 13:63, 1 ) ... Var=ALARM_TILL_EXTRACTED"), then the mode manager's and the
# security agent's alarms, which carry no name in the traces.
alarm_names() {
  all_traces_of_run | grep -a -o -E "Inta(Set|Get)Alarm\( *[0-9]+: *[0-9]+, *-?[0-9]+ \) .*Var=[A-Za-z_0-9]+" |
    sed -E 's/^[^(]*\( *([0-9]+): *([0-9]+),.*Var=([A-Za-z_0-9]+)$/\1:\2 \3/' | sort -u
  local i=0 key
  for key in "Rororoduz" "Bank Card Reader" "Front CSC Reader" "Rear CSC Reader" "CST Dispenser" \
             "CSC Dispenser" "CT Dispenser" "TFC Dispenser" "Receipt Printer" "Top Panel Graphic" "Web"; do
    echo "1:$i peripheral absent (Hardware.ini \"$key Present\" is 0)"
    i=$((i + 1))
  done
  echo "1:16 peripheral absent (Hardware.ini \"CSC Receiver Present\" is 0)"
  echo "1:17 peripheral absent (Hardware.ini \"CSC AddValue Present\" is 0)"
  echo "1:11 invalid station"
  echo "1:13 out of service requested"
  echo "1:14 station closed"
  echo "1:15 shutdown in progress"
  echo "29:0 security library not loaded (SecurityAgent.ini)"
}

# "component:alarm" of every alarm the alarm manager holds as set (its context: a 136-byte header,
# then 50 x 300 records of 32 bytes: alarm and component numbers, 16 bits each, then the value).
active_alarms() {
  local context="$root/Data/Context/AlarmManager.dat"
  [ -f "$context" ] || return 0
  od -An -v -t d4 -j 136 -N 480000 -w32 "$context" |
    awk '$2 != 0 { printf "%d:%d\n", int($1 / 65536), $1 % 65536 }'
}

# Names "c:a" pairs read on stdin with the table of alarm_names.
name_alarms() {
  local causes
  causes=$(mktemp)
  printf '%s\n' "${alarm_causes[@]}" >"$causes"
  awk -v names="$1" -v causes="$causes" '
    BEGIN { while ((getline line < names) > 0) { split(line, f, " "); k = f[1]; sub(/^[^ ]+ /, "", line); n[k] = line }
            while ((getline line < causes) > 0) { a = index(line, "|"); c[substr(line, 1, a - 1)] = substr(line, a + 1) } }
                     { name = ($1 in n) ? n[$1] : "(no name in the traces)"
                       cause = (name in c) ? c[name] : ""
                       if (name ~ /^peripheral absent/) cause = "the demo machine has none"
                       printf "    %-8s %s%s\n", $1, name, cause == "" ? "" : "  <- " cause }'
  rm -f "$causes"
}

summary_alarms() {
  local names raised active
  names=$(mktemp) raised=$(mktemp) active=$(mktemp)
  alarm_names >"$names"
  trace_of_run AlarmManager | grep -a -o -E "RaiseAlarm +\( *[0-9]+: *[0-9]+, *-?[0-9]+ \)" |
    sed -E 's/^[^(]*\( *([0-9]+): *([0-9]+), *(-?[0-9]+) \)/\1:\2 \3/' | awk '$2 != 0 { print $1 }' |
    awk '!seen[$0]++' >"$raised"
  active_alarms >"$active"
  echo "Alarms raised in this run: $(wc -l <"$raised")"
  name_alarms "$names" <"$raised"
  echo "Alarms active now: $(wc -l <"$active")"
  name_alarms "$names" <"$active"
  rm -f "$names" "$raised" "$active"
}

# Error-level lines: the routine ones (scripts/demo/routine-errors.txt) counted by reason, every
# other one grouped by its source and text.
summary_errors() {
  local errors routine
  errors=$(mktemp)
  all_traces_of_run | grep -a -E "=>\[[^]]*\] <ERROR" |
    sed -E 's/^([^\t]*)\t[^=]*=>\[ *([A-Za-z_0-9]+) *-[0-9]+\] <ERROR +-?[0-9]*> ?(.*)$/\1\t\2\t\3/' >"$errors"
  routine="$project/scripts/demo/routine-errors.txt"
  awk -F'\t' -v routine="$routine" '
    BEGIN { while ((getline line < routine) > 0) {
              if (line ~ /^#/ || line == "") continue
              a = index(line, "|"); rest = substr(line, a + 1); b = index(rest, "|")
              src[++n] = substr(line, 1, a - 1); why[n] = substr(rest, 1, b - 1); re[n] = substr(rest, b + 1) } }
    { hit = 0
      for (i = 1; i <= n; i++) if ($2 == src[i] && $3 ~ re[i]) { count[why[i]]++; hit = 1; break }
      if (!hit) { key = $2 "\t" $3; if (!(key in other)) { order[++m] = key; file[key] = $1 }; other[key]++; total++ } }
    END {
      printf "Error lines that are not routine: %d\n", total
      for (i = 1; i <= m && i <= 40; i++) { split(order[i], k, "\t")
        t = k[2]; gsub(/  +/, " ", t); sub(/ +$/, "", t)
        printf "    %3d  %-20s %s  (%s.txt)\n", other[order[i]], k[1], substr(t, 1, 170), file[order[i]] }
      if (m > 40) printf "    ... and %d other texts\n", m - 40
      printf "Routine error lines, counted apart:\n"
      for (w in count) printf "    %3d  %s\n", count[w], w
    }' "$errors"
  rm -f "$errors"
}

# The state of one alarm by name at the end: "set" or "clear".
alarm_state() {
  local names
  names=$(alarm_names | awk -v name="$1" '$2 == name { print $1 }')
  if [ -n "$names" ] && active_alarms | grep -q -x -F "$names"; then echo set; else echo clear; fi
}

# The names of the alarms of one component that are set, comma-separated.
component_alarms() {
  grep -E "^$1:" <<<"$3" | while read -r pair; do
    awk -v k="$pair" '$1 == k { sub(/^[^ ]+ /, ""); print; exit }' <<<"$2"
  done | paste -sd, - || true
}

# "alarms set: <names>" for the alarms of one component that are set, or "no alarm set".
component_alarm_text() {
  local set
  set=$(component_alarms "$@")
  if [ -n "$set" ]; then echo "alarms set: $set"; else echo "no alarm set"; fi
}

# One line per device: its driver library attached, the device locked by its service, and the
# alarms of its component still set (none: in service as far as the alarm manager knows).
summary_devices() {
  echo "Devices:"
  local names active entry
  names=$(alarm_names) active=$(active_alarms)
  for entry in Servitude:12 LedBoard:31 FrontCscReader:15 BackCscReader:16 BankCardReader:14 AddValueCscReader:33 \
               CscReceiver:32 ReceiptPrinter:21 TokenDispenser:17; do
    local service=${entry%%:*} component=${entry#*:} text dll state
    text=$(trace_of_run "$service")
    if [ -z "$text" ]; then
      printf "    %-22s not started (no trace in this run)\n" "$service"
      continue
    fi
    dll=$(grep -a -o -E "successfuly attached to the DLL : '[^']*'" <<<"$text" | tail -n 1 | sed -E "s/.*'(.*)'/\1/" || true)
    state=${dll:+"driver $dll attached"}
    state=${state:-"driver library NOT attached"}
    grep -q -E "^[0-9]+ Lock " "$root/Run/sim-$service.calls" 2>/dev/null && state="$state, locked"
    printf "    %-22s %s; %s\n" "$service" "$state" "$(component_alarm_text "$component" "$names" "$active")"
  done
  # The cash library's devices: connected unless their disconnection alarm is set.
  local alarm
  for alarm in "coin module|ALARM_COIN_DISCONNECTED" "banknote recycler|ALARM_BNA_DISCONNECTED" \
               "bill dispenser|ALARM_BNDISPENSER_DISCONNECTED" "tag reader board|ALARM_TAGCONTROL_DISCONNECTED" \
               "I/O board|ALARM_IO8_DISCONNECTED"; do
    if [ "$(alarm_state "${alarm#*|}")" = set ]; then
      printf "    %-22s DISCONNECTED (%s)\n" "${alarm%%|*}" "${alarm#*|}"
    else
      printf "    %-22s connected\n" "${alarm%%|*}"
    fi
  done
  printf "    %-22s not opened: nothing in the system starts its driver\n" "hopper board"
  local cash
  cash=$(trace_of_run Rororoduz | grep -a -o -E "UpdateGlobalState Log: .*" | tail -n 1 | sed -E 's/^UpdateGlobalState Log: //; s/ +$//')
  if [ -n "$cash" ]; then
    printf "    %-22s %s; %s\n" "cash service" "$cash" "$(component_alarm_text 13 "$names" "$active")"
    if grep -q "CoinCard=OutOfService" <<<"$cash"; then
      local why=()
      [ "$(alarm_state ALARM_TILL_EXTRACTED)" = set ] && why+=("coin till extracted or not identified")
      [ "$(alarm_state ALARM_COIN_TILL_FULL)" = set ] && why+=("coin till full")
      [ "$(alarm_state ALARM_COIN_DISCONNECTED)" = set ] && why+=("coin module disconnected")
      ((${#why[@]})) || why+=("see Rororoduz.txt, UpdateGlobalState")
      printf "    %-22s coins out of service: %s\n" "" "$(IFS=';'; echo "${why[*]}")"
    fi
  fi
}

summary_components() {
  local missing
  missing=$(trace_of_run Mode | { grep -a -o -E "unable to find factory : [A-Za-z]+" || true; } | sed 's/.*: //' |
    sort -u | tr '\n' ' ')
  echo "Components not built yet (their factory is missing): ${missing:-none}"
}

summary_actions() {
  echo "Scripted actions:"
  local result
  for result in "${action_results[@]}"; do
    IFS='|' read -r verdict name text <<<"$result"
    printf "    %-8s %-14s %s\n" "$verdict" "$name" "$text"
  done
  ((${#action_results[@]})) || echo "    none ran (the operating mode was not reached)"
}

summary_power_requests() {
  local log="$root/Registry/power-requests.log"
  echo "Recorded power requests of this run (never carried out; $log):"
  if [ -f "$log" ] && awk -F'\t' -v from="$run_start" '$1 >= from' "$log" | grep -q .; then
    awk -F'\t' -v from="$run_start" '$1 >= from { print "    " $0 }' "$log"
  else
    echo "    none"
  fi
}

# The supervision-tag dictionary laid in the settings, as the log component read it.
summary_supervision_tags() {
  local file="$root/Data/Parameters/SupervisionTag.ini" log
  [ -f "$file" ] || return 0
  log=$(trace_of_run Log)
  echo "Supervision tags ($file): $(grep -c '^[A-Z0-9]*=' "$file") tags"
  grep -a "supervision tags read" <<<"$log" | tail -n 1 | sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
  echo "    log tags without a rule: $(grep -a -c "is managed by SPS? INFORMATION NOT FOUND" <<<"$log" || true)"
}

# The file-transfer component: its settings as read, the transfers it ran, what the central FTP folder holds.
summary_file_transfer() {
  local text
  text=$(trace_of_run FileCom)
  [ -n "$text" ] || return 0
  echo "File transfer (FileCom.txt):"
  grep -a -E "From .ini -> FileCom (Server|Userame|Password)|SendResult|Activate" <<<"$text" | tail -n 12 |
    sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
  # head ends the listing early: the writers' broken pipe is no failure of the summary.
  find "$root/Central/FTP" -type f 2>/dev/null | sed "s|$root/|    central FTP folder: |" | head -n 10 || true
}

# The time watcher's synchronisation: the difference it found and the clock's shift, and the
# mode manager's TIMDIS record of it.
summary_time_sync() {
  local text
  text=$(trace_of_run TimeWatcher)
  [ -n "$text" ] || return 0
  echo "Time synchronisation (TimeWatcher.txt, Mode.txt):"
  grep -a -E "deltatime|TIMDIS sent|refused|timed out|invalid" <<<"$text" | tail -n 6 |
    sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
  grep -a -E "time shift|TIME SHIFT" <<<"$(trace_of_run Mode)" | tail -n 3 | sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
}

# The link with the central system: the presence packets kiv took and how each registration ended.
summary_central_link() {
  local text
  text=$(trace_of_run MsgCom)
  [ -n "$text" ] || return 0
  echo "Central link (MsgCom.txt):"
  grep -a -E "Magic Nb|CertificateAndAuthenticate|YieldConnectionError|Connected to the SPS" <<<"$text" | tail -n 8 |
    sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
}

# The version manager: the catalogue it found, the versions it reports and its version check.
summary_versions() {
  local text
  text=$(trace_of_run Version)
  [ -n "$text" ] || return 0
  echo "Versions (Version.txt):"
  grep -a -E "StandaloneLoadMCF - (EOD loaded|MCF not found|Failed)|VerifyEODFiles - |GetCurrentVersions - |VERSION_CHECKED is sent|no valid MCF|Alarm state changed" <<<"$text" |
    tail -n 8 | sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
  if [ -f "$root/Data/ulmoinfo.txt" ]; then
    echo "  Equipment information ($root/Data/ulmoinfo.txt, [version][name]):"
    tr -d '\r' <"$root/Data/ulmoinfo.txt" | sed 's/^/    /'
  fi
}

# The user-interface program's stand-in: what it logged, and the generated files kiv wrote for it.
summary_user_interface() {
  local log="$root/Run/mmi-payloads.log"
  [ -f "$log" ] || return 0
  echo "User-interface program's stand-in ($log, port $KIV_MMI_PORT):"
  tail -n 8 "$log" | cut -c1-160 | sed 's/^/    /'
  find "$root/Data/MMI/MMI Usager" -name 'ZUB_*.xml' 2>/dev/null | sed "s|$root/|    generated file: |"
}

# The application: each operating mode it was told and the main state it took.
summary_application() {
  local text
  text=$(trace_of_run Application)
  [ -n "$text" ] || return 0
  echo "Application (Application.txt):"
  grep -a -E "SetNewMode - (Mode  change|State change) :|Activate\(\) - [A-Z_]+ Not Present" <<<"$text" | tail -n 12 |
    sed -E 's/^.*<[A-Z]+ +-?[0-9]*> /    /' || true
}

show_summary() {
  echo
  echo "== Summary of the run started $run_start ($root)"
  summary_actions
  summary_devices
  summary_alarms
  summary_components
  summary_supervision_tags
  summary_file_transfer
  summary_time_sync
  summary_central_link
  summary_versions
  summary_application
  summary_user_interface
  summary_errors
  summary_power_requests
  echo "Traces: $(log_dir) (UTF-16: iconv -f UTF-16 -t UTF-8 <file>); see the README's \"Reading the output\"."
}
