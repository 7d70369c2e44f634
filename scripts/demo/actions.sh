# The scripted actions of the demo; sourced by scripts/demo.sh once kiv is in its operating mode.
#
# Each action is one function "action_<name>": it acts on a simulator, waits for what the
# action must leave in this run's traces, and calls `produced` with what it saw, or `missed`
# with what did not come. To add an action, write its function and add its name to
# demo_actions (they run in that order). Files of scripts/demo/actions.d/ (sourced at the end, in
# name order) add theirs the same way, after these.
demo_actions=(front_card door token_hopper receiver_card central_presence central_registration idle_screen
  first_selection token_sale coin_payback token_purchase central_notifications central_files central_versions
  central_parameters token_record addvalue_card agent_access)

# Helpers the actions use: simctl for the simulated driver libraries, device for the
# serial simulators' and stand-ins' control sockets.
simctl() { "$root/bin/simctl" "$@"; }
device() { "$root/bin/simctl" --socket "$@"; }

action_results=()
# The files of folder `$1` that this run of kiv wrote (newer than the run's mark), oldest first: a
# folder that earlier runs filled shows only this run's uploads.
files_of_this_run() { find "$1" -maxdepth 1 -type f -newer "$run_mark" -printf '%T@ %p\n' 2>/dev/null | sort -n | cut -d' ' -f2-; }
# Runs of kiv after the main one, each with its own actions (see further_run in scripts/demo.sh).
demo_further_runs=()
# How many actions the main run and the further runs play.
demo_action_count() {
  local count=${#demo_actions[@]} name
  for name in "${demo_further_runs[@]}"; do eval "count=\$((count + \${#further_${name}_actions[@]}))"; done
  echo "$count"
}
# The alarms the scenario causes, by name, with their cause: the summary shows it beside them.
alarm_causes=("shutdown in progress|the console close that ends the run")
caused_by() { alarm_causes+=("$1|$2"); }
produced() { action_results+=("ok|$1|$2"); echo "  $1: $2"; }
missed() { action_results+=("MISSING|$1|$2"); echo "  $1: NOT SEEN: $2"; }

# A passenger presents a card to the front reader; its service reports the card.
action_front_card() {
  local before
  before=$(trace_count FrontCscReader "Auto Event : Card Detected")
  if ! simctl FrontCscReader device 0 card place >/dev/null 2>&1; then
    missed "front card" "the front reader's simulator refused the card"
  elif wait_trace FrontCscReader "Auto Event : Card Detected" "$before"; then
    produced "front card" "a card placed on the front reader: \"Card Detected\" (FrontCscReader.txt)"
  else
    missed "front card" "no \"Card Detected\" in FrontCscReader.txt"
  fi
}

# An agent opens door 0 and closes it again (the I/O board's door input); the cash library
# reports the door, and the open door waits for an agent's login.
caused_by ALARM_WAITING_LOGIN "the door action: an open door waits for an agent's login"
action_door() {
  local opened closed
  opened=$(trace_count Rororoduz "Auto Event :  Door Opened")
  closed=$(trace_count Rororoduz "Auto Event :  Door Closed")
  if ! device dio.sock input 7 1 >/dev/null 2>&1; then
    missed "door" "the I/O board stand-in did not take the door input"
    return
  fi
  local seen_open=no
  wait_trace Rororoduz "Auto Event :  Door Opened" "$opened" && seen_open=yes
  device dio.sock input 7 0 >/dev/null 2>&1 || true
  if [ "$seen_open" = yes ] && wait_trace Rororoduz "Auto Event :  Door Closed" "$closed"; then
    produced "door" "door 0 opened and closed: \"Door Opened\", \"Door Closed\" (Rororoduz.txt)"
  elif [ "$seen_open" = yes ]; then
    missed "door" "\"Door Opened\" came but no \"Door Closed\" in Rororoduz.txt"
  else
    missed "door" "no \"Door Opened\" in Rororoduz.txt"
  fi
}

# A token hopper is taken out of the token dispenser and put back.
action_token_hopper() {
  local out in
  out=$(trace_count TokenDispenser "Hopper Dispenser EXTRACTION")
  in=$(trace_count TokenDispenser "Hopper Dispenser INSERTION")
  if ! simctl TokenDispenser device 1 extract 2 100 >/dev/null 2>&1; then
    missed "token hopper" "the token dispenser's simulator refused the extraction"
    return
  fi
  local seen_out=no
  wait_trace TokenDispenser "Hopper Dispenser EXTRACTION" "$out" && seen_out=yes
  simctl TokenDispenser device 1 insert 2 100 >/dev/null 2>&1 || true
  if [ "$seen_out" = yes ] && wait_trace TokenDispenser "Hopper Dispenser INSERTION" "$in"; then
    produced "token hopper" "token hopper 1 extracted and inserted: \"EXTRACTION\", \"INSERTION\" (TokenDispenser.txt)"
  elif [ "$seen_out" = yes ]; then
    missed "token hopper" "\"EXTRACTION\" came but no \"INSERTION\" in TokenDispenser.txt"
  else
    missed "token hopper" "no \"Hopper Dispenser EXTRACTION\" in TokenDispenser.txt"
  fi
}

# A passenger inserts a card into the card receiver; its built-in reader detects it.
action_receiver_card() {
  local before
  before=$(trace_count CscReceiver "AUTO Event   :  Reader Detect Card")
  if ! simctl CscReceiver device 0 card insert >/dev/null 2>&1; then
    missed "receiver card" "the card receiver's simulator refused the card"
  elif wait_trace CscReceiver "AUTO Event   :  Reader Detect Card" "$before"; then
    produced "receiver card" "a card inserted into the card receiver: \"Card Insert\", \"Reader Detect Card\" (CscReceiver.txt)"
  else
    missed "receiver card" "no \"Reader Detect Card\" in CscReceiver.txt"
  fi
}

# The central system announces itself: centralsim sends presence packets naming its registration
# manager to the component's UDP port; the message-communication component traces each one it
# takes. The link is signed both ways: centralsim signs with the security agent's key.
central_port=""
central_manager=""
action_central_presence() {
  local before
  # The port the component listens on, as its activation traced it.
  central_port=$(trace_of_run MsgCom | grep -a -o "Initial UDP Port = [0-9]*" | tail -n 1 | grep -o "[0-9]*$")
  central_port=${central_port:-37026}
  before=$(trace_count MsgCom "Magic Nb=")
  device centralsim.sock script key "$root/Data/Keys/security.key" >/dev/null 2>&1 || true
  device centralsim.sock script auth signed >/dev/null 2>&1 || true
  central_manager=$(device centralsim.sock manager 2>/dev/null) || central_manager=""
  central_manager=${central_manager#ok }
  if ! device centralsim.sock presence 127.0.0.1 "$central_port" station=5 seq=1 count=3 period=300 \
    "ref=$central_manager" >/dev/null 2>&1; then
    missed "central presence" "centralsim did not take the presence command"
  elif wait_trace MsgCom "Magic Nb=" "$before"; then
    produced "central presence" "presence packets to UDP port $central_port: \"Magic Nb=... StationID=5\" (MsgCom.txt)"
  else
    missed "central presence" "no presence packet traced in MsgCom.txt"
  fi
}

# centralsim does not know the machine's identifier at first, so the machine refuses its
# certificate and traces that identifier; told it, centralsim registers the machine, checks the
# machine's own signed answer, bulk-reads its tags and reads SPSCOM.
action_central_registration() {
  local connected did report controller value i
  connected=$(trace_count MsgCom "KIV Is Now Connected to the SPS via Corba")
  if wait_trace MsgCom "does not name this machine" 0; then
    did=$(trace_of_run MsgCom | grep -a -o "does not name this machine (MID -\?[0-9]* / DID -\?[0-9]*)" | tail -n 1 |
      grep -o -- "-\?[0-9]*)$" | tr -d ')')
    device centralsim.sock identity "did=$did" >/dev/null 2>&1 || true
    device centralsim.sock presence 127.0.0.1 "$central_port" station=5 seq=10 count=3 period=300 \
      "ref=$central_manager" >/dev/null 2>&1 || true
  fi
  if ! wait_trace MsgCom "KIV Is Now Connected to the SPS via Corba" "$connected"; then
    missed "central registration" "no \"KIV Is Now Connected to the SPS via Corba\" in MsgCom.txt"
    return
  fi
  for ((i = 0; i < 100; i++)); do
    report=$(device centralsim.sock registration 2>/dev/null) || report=""
    [[ "$report" == *controller=IOR:* ]] && break
    sleep 0.1
  done
  controller=${report##*controller=}
  value=$(device centralsim.sock read "$controller" SPSCOM 2>/dev/null) || value=""
  produced "central registration" "signed both ways, allow-list 127.0.0.1: \"KIV Is Now Connected to the SPS via Corba\" (MsgCom.txt); centralsim: $(grep -o 'auth=[0-9-]* rootmac=[a-z]*' <<<"$report"), $(grep -o 'bulk=[0-9-]*' <<<"$report") tags bulk-read, SPSCOM read: ${value#ok }"
}

# The tags the machine notified to centralsim once it was registered: the link's state first.
action_central_notifications() {
  local notifies i
  for ((i = 0; i < 20; i++)); do
    notifies=$(device centralsim.sock notifies 2>/dev/null) || notifies=""
    [[ "$notifies" == *" MODSTA="* ]] && break
    sleep 0.1
  done
  if [[ "$notifies" == "ok 0" || -z "$notifies" ]]; then
    missed "central notifications" "centralsim took no notification"
  else
    produced "central notifications" "tags the machine notified to centralsim: $(cut -d' ' -f3- <<<"$notifies" | cut -c1-200)"
  fi
}

# Once registered, the central system names its FTP server in the station context and asks for the
# current log files and the trace files: the files reach the FTP folder and the answers come back
# to centralsim as notifications of their tags.
action_central_files() {
  local report root_ior controller answer uploaded i
  report=$(device centralsim.sock registration 2>/dev/null) || report=""
  root_ior=$(grep -o "root=IOR:[0-9a-f]*" <<<"$report" | cut -d= -f2 || true)
  controller=$(grep -o "controller=IOR:[0-9a-f]*" <<<"$report" | cut -d= -f2 || true)
  if [ ! -f "$root/Run/ftp.port" ] || [ -z "$root_ior" ] || [ -z "$controller" ]; then
    missed "central files" "no FTP server, or centralsim did not register the machine"
    return
  fi
  device centralsim.sock ftpcontext "$root_ior" 127.0.0.1 kiv demo-ftp UD EOD >/dev/null 2>&1
  wait_trace FileCom "Context message received from Central Proxy" 0 || true
  # The log names its files by the logical number the station context gave.
  wait_trace Mode "SetLogicalId\(\) - End" 0 || true
  answer=$(device centralsim.sock sequence "$controller" UPCURD octets 06 \; pause 500 \; UPLFIL none 2>&1)
  for ((i = 0; i < 300; i++)); do
    device centralsim.sock notifies >"$root/Run/centralsim-notifies.txt" 2>&1 || true
    # This run's files: the folders keep an earlier run's.
    [ -n "$(files_of_this_run "$root/Central/FTP/UD")" ] && [ -n "$(files_of_this_run "$root/Central/FTP/LOG")" ] &&
      grep -q "COMCUR=" "$root/Run/centralsim-notifies.txt" && break
    sleep 0.1
  done
  uploaded=$(files_of_this_run "$root/Central/FTP/UD" | xargs -r -n1 basename | tr '\n' ' ')
  if [ -n "$uploaded" ]; then
    produced "central files" "UPCURD and UPLFIL ($answer): in $root/Central/FTP/UD: $uploaded; $(files_of_this_run "$root/Central/FTP/LOG" | wc -l) trace files in LOG; centralsim's notifications: $(grep -o -E "(ACK|COM)[A-Z]{3}=[a-z]+ [0-9]+" "$root/Run/centralsim-notifies.txt" | tr '\n' ' ')"
  else
    missed "central files" "no file uploaded to $root/Central/FTP/UD in this run"
  fi
}

# The central system asks for the parameter versions ("SDVERS"): the version records of the version
# manager reach centralsim as notifications.
action_central_versions() {
  local report controller before after answer listed i
  report=$(device centralsim.sock registration 2>/dev/null) || report=""
  controller=$(grep -o "controller=IOR:[0-9a-f]*" <<<"$report" | cut -d= -f2 || true)
  if [ -z "$controller" ]; then
    missed "central versions" "centralsim did not register the machine"
    return
  fi
  before=$(device centralsim.sock notifies 2>/dev/null | cut -d' ' -f3-) || before=""
  answer=$(device centralsim.sock sequence "$controller" SDVERS none 2>&1)
  for ((i = 0; i < 300; i++)); do
    after=$(device centralsim.sock notifies 2>/dev/null | cut -d' ' -f3-) || after=""
    [[ "${after:${#before}}" == *"VERSUS="* ]] && break
    sleep 0.1
  done
  after=${after:${#before}}
  # The records as the version manager lists them: name, future flag, version, type.
  listed=$(trace_of_run Version | grep -a -o "GetCurrentVersions - .*" | sed 's/GetCurrentVersions - *//; s/ *, */,/g; s/ *$//' |
    awk '/^KIV.cnf,/ { batch = "" } { batch = batch $0 " " } END { print batch }' || true)
  if [ -n "${after// /}" ]; then
    produced "central versions" "SDVERS ($answer): centralsim received $(grep -o -E "[A-Z]{6}=octetseq" <<<"$after" | cut -d= -f1 | tr '\n' ' ')($(grep -o -E "[0-9a-f]{2}" <<<"${after#*VERSUS=octetseq}" | wc -l) octets) for the versions kiv lists (name,future,version,type): ${listed:-none traced}"
  else
    missed "central versions" "centralsim took no notification after SDVERS"
  fi
}

# The central system serves a new parameter version: a catalogue naming a black list beside the
# current program list, both signed with the machine's key, in the FTP server's EOD folder. "INIEOD"
# makes the version manager fetch them, have them checked by the security agent, and answer
# COMEOD; the mode manager's version check then applies the new file.
action_central_parameters() {
  local report controller answer applied ended eod i seen outcome
  report=$(device centralsim.sock registration 2>/dev/null) || report=""
  controller=$(grep -o "controller=IOR:[0-9a-f]*" <<<"$report" | cut -d= -f2 || true)
  if [ ! -f "$root/Run/ftp.port" ] || [ -z "$controller" ] || [ ! -x "$root/bin/paramgen" ]; then
    missed "central parameters" "no FTP server, no paramgen, or centralsim did not register the machine"
    return
  fi
  sign_file() { "$root/bin/paramgen" "$root/bin/libCorvasec.so" "$root/Data/Keys/security.key" "$@"; }
  eod="$root/Central/FTP/EOD"
  mkdir -p "$eod/PARAM"
  # The new catalogue keeps the files of the current one (demo_catalogue, scripts/demo.sh).
  if ! sign_file 6 "$eod/PARAM/pspblk1.001" || ! sign_file 20 "$eod/KIV.cnf" "${demo_catalogue[@]}" \
    "vtype=1 type=10 location=PARAM name=pspblk1 ext=001 version=1 date=100"; then
    missed "central parameters" "paramgen could not write the new catalogue"
    return
  fi
  # The download of the link-up (before the station context named the EOD folder) ends first.
  wait_trace Version "TerminateMCFDownload\(\) - |CancelMCFDownload - Download cancel" 0 90 || true
  ended=$(trace_count Version "TerminateMCFDownload\(\) - ")
  applied=$(trace_count Version "ApplyMCF\(\) - End result = OK")
  answer=$(device centralsim.sock sequence "$controller" INIEOD none 2>&1)
  if wait_trace Version "TerminateMCFDownload\(\) - " "$ended" 90; then
    seen=$(trace_of_run Version | grep -a -o -E "CompareMCF - File [^ ]+ must be downloaded|OnReturnEvent - File [^ ]+ checked" |
      sed 's/^[A-Za-z]* - //' | tail -n 3 | tr '\n' ';' || true)
    for ((i = 0; i < 100; i++)); do
      device centralsim.sock notifies 2>/dev/null | grep -q "COMEOD=" && break
      sleep 0.1
    done
    # The mode manager applies it at its next version check, which a change of mode brings.
    if wait_trace Version "ApplyMCF\(\) - End result = OK" "$applied" 20; then
      outcome="applied by the mode manager's check: now in $root/Data/Version: $(ls "$root/Data/Version" | tr '\n' ' ')"
    else
      outcome="ready, with the version to check raised: the mode manager applies it at its next check (it is between two modes now)"
    fi
    produced "central parameters" "INIEOD ($answer): ${seen} ${outcome}; centralsim's notifications: $(device centralsim.sock notifies 2>/dev/null | grep -o -E "(ACK|COM)EOD=[a-z]+ [0-9]+" | tr '\n' ' ')"
  else
    missed "central parameters" "the download that INIEOD ($answer) started did not end with every file accepted (Version.txt)"
  fi
}

# The passenger touches the idle screen: the user-interface program's stand-in sends the answer,
# and the user-interface component reads it.
action_idle_screen() {
  local before
  before=$(trace_count KIVMMI "LoadMMIResponse Finish")
  # kiv connects once the stand-in it started listens.
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(device mmi.sock connected 2>/dev/null)" = "ok 1" ] && break
    sleep 0.1
  done
  if ! device mmi.sock send '<Sample><Panel ID="999"/></Sample>' >/dev/null 2>&1; then
    missed "idle screen" "the user-interface program's stand-in is not connected (mmi.sock)"
  elif wait_trace KIVMMI "LoadMMIResponse Finish" "$before"; then
    produced "idle screen" "an answer of panel 999 read: \"LoadMMIResponse Finish\" (KIVMMI.txt)"
  else
    missed "idle screen" "no \"LoadMMIResponse Finish\" in KIVMMI.txt"
  fi
}

# The user-interface peer's log, how often it holds a fixed text, and a wait for one more.
payloads() { cat "$root/Run/mmi-payloads.log" 2>/dev/null || true; }
payload_count() { payloads | grep -a -c -F -- "$1" || true; }
wait_payload() {
  local text=$1 before=$2 seconds=${3:-30} i
  for ((i = 0; i < seconds * 10; i++)); do
    [ "$(payload_count "$text")" -gt "$before" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits until the call log of the simulated library `$1` holds `$2` more than `$3` times.
wait_call() {
  local i
  for ((i = 0; i < ${4:-20} * 10; i++)); do
    [ "$(grep -a -c -F -- "$2" "$root/Run/sim-$1.calls" 2>/dev/null || true)" -gt "$3" ] && return 0
    sleep 0.1
  done
  return 1
}
# The payloads the peer received after its first `$1` lines, the JSON ones on one line.
payloads_since() { payloads | tail -n +"$(($1 + 1))" | grep -a -o '^{.*}' | uniq | tr '\n' ' ' || true; }
payload_lines() { payloads | wc -l; }
first_selection_status='"ServiceType":0,"LocalStation":2'
station_answer() { device mmi.sock send "<S><Panel ID=\"3\"><Panel ID=\"StationSession\"><Button ID=\"$1\"/></Panel></Panel></S>"; }
cancel_answer() { device mmi.sock send '<S><Panel ID="3"><Panel ID="ActionSession"><Button ID="12"/></Panel></Panel></S>'; }
coin_counts() { device esm2500-COM1.sock counts 2>/dev/null | sed 's/^ok //' || true; }
# Station 4 chosen on the peer, then a wait for its price screen and the coin module's acceptor
# open. Right after a sale's end the application may not take the answer yet: it is sent again
# every 5 s while no price screen came.
choose_station_four() {
  local prices i
  prices=$(payload_count '"SelectedStation":4,')
  for ((i = 0; i < 600; i++)); do
    if ((i % 50 == 0)) && [ "$(payload_count '"SelectedStation":4,')" -le "$prices" ]; then
      station_answer 4 >/dev/null 2>&1 || true
    fi
    if [ "$(payload_count '"SelectedStation":4,')" -gt "$prices" ] && [[ "$(coin_counts)" == *"acceptor open"* ]]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# The passenger's add-value choice on the first selection, sent again while the sale does not wait for
# the card: a choice sent as a sale ends can reach the application before its first selection.
choose_add_value() {
  local waits i
  waits=$(trace_count Application "STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD")
  for ((i = 0; i < 600; i++)); do
    if ((i % 50 == 0)); then
      device mmi.sock send '<S><Panel ID="3"><Panel ID="ActionSession"><Button ID="13"/></Panel></Panel></S>' \
        >/dev/null 2>&1 || true
    fi
    [ "$(trace_count Application "STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD")" -gt "$waits" ] && return 0
    sleep 0.1
  done
  return 1
}
# A coin of 10 at the coin module, then a wait for the paid amount `$1` (tenths) at the peer.
insert_coin() {
  local before
  before=$(payload_count "\"Paid_Show\":$1")
  device esm2500-COM1.sock coin 10 >/dev/null 2>&1 || true
  wait_payload "\"Paid_Show\":$1" "$before"
}

# In service, the application shows the first-selection screen at the peer (its service status for
# station 2) and the LED board its message (message list, colour).
action_first_selection() {
  local leds
  if ! wait_payload "$first_selection_status" 0 60; then
    missed "first selection" "no first-selection screen ($first_selection_status) at the user-interface peer"
    return
  fi
  leds=$(grep -a "DisplayLedMessageList" "$root/Run/sim-LedBoard.calls" 2>/dev/null | sort | uniq -c | sed 's/^ *//' | tr '\n' ';' || true)
  produced "first selection" "the peer got {$first_selection_status} and the base panel; LED board calls: ${leds:-none}"
}

# A passenger chooses station 4 on the peer: the price screen with its fare (tenths) and the coin
# module's acceptor open; the cancel closes it and the first selection returns.
action_token_sale() {
  local idle prices price acceptor
  idle=$(payload_count "$first_selection_status")
  prices=$(payload_count '"SelectedStation":4,')
  if ! choose_station_four || ! wait_payload '"SelectedStation":4,' "$prices"; then
    missed "token sale" "no price screen at the peer, or no acceptance at the coin module, after station 4"
    return
  fi
  price=$(payloads | grep -a -o '"SelectedStation":4,"TicketPrice":[0-9]*,"TotalPrice":[0-9]*' | tail -n 1)
  acceptor=$(coin_counts | grep -o "acceptor [a-z]*")
  cancel_answer >/dev/null 2>&1 || true
  if wait_payload "$first_selection_status" "$idle"; then
    produced "token sale" "station 4: price screen {$price}, coin module $acceptor; cancel: first selection back, coin module $(coin_counts | grep -o "acceptor [a-z]*")"
  else
    missed "token sale" "price screen {$price} shown, but no first selection after the cancel"
  fi
}

# One coin, then the passenger's cancel: the paid amount at the peer, and the coin given back by the
# coin module (its escrow empties, its cash box is untouched).
action_coin_payback() {
  local idle before
  idle=$(payload_count "$first_selection_status")
  before=$(coin_counts)
  if ! choose_station_four || ! insert_coin 1; then
    missed "coin payback" "no paid amount at the peer after a coin"
    return
  fi
  local paid after i
  paid=$(coin_counts)
  cancel_answer >/dev/null 2>&1 || true
  if ! wait_payload "$first_selection_status" "$idle" 60; then
    missed "coin payback" "no first selection after the cancel"
    return
  fi
  # Paid back: the escrow empty again and the cash box as before the coin.
  for ((i = 0; i < 600; i++)); do
    after=$(coin_counts)
    [[ "$after" == *"escrow 0 0 "* ]] && break
    sleep 0.1
  done
  if [[ "$after" != *"escrow 0 0 "* ]] || [ "$(grep -o 'box [0-9]* [0-9]*' <<<"$after")" != "$(grep -o 'box [0-9]* [0-9]*' <<<"$before")" ]; then
    missed "coin payback" "the coin was not paid back: coin module \"$after\" after the cancel (with the coin: \"$paid\", before: \"$before\")"
    return
  fi
  produced "coin payback" "one coin: the peer showed {\"Paid_Show\":1}, coin module \"$paid\"; cancel: coin module \"$after\" (before: \"$before\"); first selection back"
}

# A passenger buys a token to station 4 (20): a coin of 10 and a note of 10 (100 hundredths) at the
# recycler; the token dispenser's token is read, written by ticket processing and ejected; the end
# screen and the first selection at the peer.
action_token_purchase() {
  local idle lines before ended pages
  idle=$(payload_count "$first_selection_status")
  lines=$(payload_lines)
  before=$(coin_counts)
  ended=$(payload_count '"DistributionStatus":1,')
  if ! choose_station_four || ! insert_coin 1; then
    missed "token purchase" "no paid amount at the peer after a coin"
    return
  fi
  device bnr.sock note 100 >/dev/null 2>&1 || true
  if ! wait_payload '"DistributionStatus":1,' "$ended" 60 || ! wait_payload "$first_selection_status" "$idle" 60; then
    missed "token purchase" "no end screen, or no first selection after it, at the peer: $(payloads_since "$lines" | cut -c1-600)"
    return
  fi
  pages=$(simctl TokenDispenser device 0 token pages 2>/dev/null | sed 's/^OK //' | tr -d ' ' | cut -c1-72)
  produced "token purchase" "coin 10 and note 100: the peer received $(payloads_since "$lines" | cut -c1-900); coin module before \"$before\", after \"$(coin_counts)\"; token written (pages 0 to 8): $pages"
}

# The transaction files the central system fetched in this run (UPCURD, the central files action),
# decoded by their layout: the token record of this run's purchase.
action_token_record() {
  local decoded since
  since=$(date -d "$run_start" +%s)
  decoded=$(files_of_this_run "$root/Central/FTP/UD" | while read -r f; do python3 "$project/scripts/demo/token-record.py" "$f" "$since"; done 2>/dev/null | head -n 3 || true)
  if [ -n "$decoded" ]; then
    produced "token record" "$decoded"
  else
    missed "token record" "no token record of this run in the transaction files fetched to $root/Central/FTP/UD in this run: $(files_of_this_run "$root/Central/FTP/UD" | xargs -r -n1 basename | tr '\n' ' ')"
  fi
}

# A passenger chooses to add value and places a card (profile 2, expiry 2028-12-31, balance 700)
# on the add-value reader: its service reports the card and the peer shows the card screen (profile,
# expiry, balance); the passenger's cancel ejects the card and the first selection returns.
action_addvalue_card() {
  local before card screens idle screen ejects
  before=$(trace_count AddValueCscReader "Auto Event : ")
  screens=$(payload_count '"remainingAmount":')
  idle=$(payload_count "$first_selection_status")
  # Every first selection ejects too: the card's own eject is one more.
  ejects=$(grep -a -c "EjectAddValueCard" "$root/Run/sim-AddValueCscReader.calls" 2>/dev/null || true)
  card="$(printf '%026d' 0)02003230323831323331$(printf '%022d' 0)BC020000$(printf '%01094d' 0)"
  if ! choose_add_value; then
    missed "add-value card" "the sale never waited for a card after the add-value choice (Application.txt)"
  elif ! simctl AddValueCscReader device 0 card place "$card" >/dev/null 2>&1; then
    missed "add-value card" "the add-value reader's simulator refused the card"
  elif ! wait_trace AddValueCscReader "Auto Event : " "$before"; then
    missed "add-value card" "no \"Auto Event\" in AddValueCscReader.txt"
  elif ! wait_payload '"remainingAmount":' "$screens"; then
    missed "add-value card" "the card was reported (AddValueCscReader.txt) but no card screen reached the peer"
  else
    screen=$(payloads | grep -a -o '"expiredData":"[^"]*","remainingAmount":"[^"]*"' | tail -n 1)
    cancel_answer >/dev/null 2>&1 || true
    if wait_payload "$first_selection_status" "$idle" 60; then
      # The eject reaches the reader's library on the service's own thread, maybe after the screen.
      if wait_call AddValueCscReader "EjectAddValueCard" "${ejects:-0}"; then
        produced "add-value card" "a card placed on the add-value reader: \"Auto Event\" (AddValueCscReader.txt), the card screen at the peer {$screen}; cancel: the card ejected (EjectAddValueCard in Run/sim-AddValueCscReader.calls), first selection back"
      else
        missed "add-value card" "card screen {$screen} and first selection after the cancel, but no EjectAddValueCard in Run/sim-AddValueCscReader.calls"
      fi
    else
      missed "add-value card" "card screen {$screen} shown, but no first selection after the cancel"
    fi
  fi
}

# An agent types the maintenance access code (Application.ini) on the passenger screen's keyboard
# panel: the machine leaves the passengers' service and shows the agent identification screen. Wrong
# passwords, as many as the retries allow, end the intervention and the first selection returns (so
# the next run does not start in the maintenance).
key_in() { device mmi.sock send "<S><Panel ID=\"9999\"><KeyBoard ID=\"$1\"/></Panel></S>" >/dev/null 2>&1 || true; }
# The leave at the position given on the peripheral states: with every module in its working
# position the intervention ends at once; else the warning asks and 1 leaves anyway.
agent_leave() {
  local checks warnings
  # The check's end, or the intervention's end where the leave needs no check (after a checkout).
  local ended="BeginCheckNotInPositionBeforeLeave - (every module in place - )?END|BeginEndOfIntervention - State change"
  checks=$(trace_count Application "$ended")
  warnings=$(trace_count Application "BeginCheckNotInPositionBeforeLeave - END")
  key_in "$1"
  wait_trace Application "$ended" "$checks" || true
  [ "$(trace_count Application "BeginCheckNotInPositionBeforeLeave - END")" -gt "$warnings" ] && key_in 1
  return 0
}
action_agent_access() {
  local code status panels idle retries entry attempt
  code=$(grep -a "^MaintenanceAccessCode=" "$root/Data/Parameters/Application.ini" 2>/dev/null | cut -d= -f2 | tr -d '\r')
  status=$(payload_count '"ServiceType":1')
  panels=$(payload_count '<Panel ID="101">')
  idle=$(payload_count "$first_selection_status")
  key_in "$code"
  if ! wait_payload '<Panel ID="101">' "$panels" || ! wait_payload '"ServiceType":1' "$status"; then
    missed "agent access" "no identification screen (panel 101) at the peer after the access code"
    return
  fi
  entry=$(payloads | grep -a -o 'ID="Password" KeyinActive="[a-z]*"' | tail -n 1)
  retries=$(trace_of_run Application | grep -a -o "number of PIN retries set to [0-9]*" | tail -n 1 | grep -o "[0-9]*$")
  for ((attempt = 1; attempt <= ${retries:-3}; attempt++)); do
    panels=$(payload_count '<Panel ID="101">')
    key_in "Wrong$attempt"
    ((attempt < ${retries:-3})) && { wait_payload '<Panel ID="101">' "$panels" || true; }
  done
  if wait_payload "$first_selection_status" "$idle" 60; then
    produced "agent access" "the access code typed on the peer's keyboard panel: the service status {\"ServiceType\":1} and the identification screen (panel 101, $entry) at the peer; ${retries:-3} wrong passwords end the intervention, first selection back"
  else
    missed "agent access" "the identification screen came (panel 101), but no first selection after ${retries:-3} wrong passwords"
  fi
}

# Further actions, one file a topic.
for more_actions in "$(dirname "${BASH_SOURCE[0]}")"/actions.d/*.sh; do
  [ -e "$more_actions" ] && source "$more_actions"
done
unset more_actions
