# shellcheck shell=bash
# An agent walks the maintenance screens at the peer by the positions the screens list: the menus
# the peer received, the LED board's test, and the alarm receipt of a pulled-out token container
# printed from the token dispenser's alarms. Needs the agent's logon of 60-agent-intervention.sh.

# The last screen of panel $1 the peer received, and the position of function $2 in its rows.
last_panel() { payloads | grep -a -F "<Panel ID=\"$1\">" | tail -n 1 || true; }
menu_position() {
  last_panel "$1" | grep -a -o "CaptionID=\"$2\" />[[:space:]]*<Col Text=\"[0-9]*\"" | head -n 1 |
    grep -o '[0-9]*"$' | tr -d '"' || true
}
menu_functions() {
  last_panel "$1" | sed 's/.*FunctionDetail//' | grep -a -o 'CaptionID="[0-9]*" />' | grep -o '[0-9]*' |
    tr '\n' ' ' || true
}
# Keys $1 and waits for one more screen of panel $2.
key_for_panel() {
  local before
  before=$(payload_count "<Panel ID=\"$2\">")
  key_in "$1"
  wait_payload "<Panel ID=\"$2\">" "$before"
}
# Keys the position of function $2 on panel $1 and waits for panel $3.
choose() {
  local position
  position=$(menu_position "$1" "$2")
  [ -n "$position" ] && key_for_panel "$position" "$3"
}
# The agent's ticket on the front reader, the identification screen and the password: true once the
# peripheral states are shown.
walk_log_on() {
  local pages panels states
  pages=$(python3 "$agent_ticket_tool" pages "$root/Data/Keys/security.key" \
    "$demo_agent_id" "$demo_agent_password" 2>/dev/null) || return 1
  panels=$(payload_count '<Panel ID="101">')
  states=$(payload_count '<Panel ID="102">')
  simctl FrontCscReader device 0 apdu 90020102040004080C "$pages" >/dev/null 2>&1 || return 1
  simctl FrontCscReader device 0 card place >/dev/null 2>&1 || return 1
  wait_payload '<Panel ID="101">' "$panels" || return 1
  key_in "$demo_agent_password"
  wait_payload '<Panel ID="102">' "$states"
}
led_count() { grep -a -c -E "DisplayLedMessage\w* $1\b" "$root/Run/sim-LedBoard.calls" 2>/dev/null || true; }

# The leave on the peripheral states (the position of 6), confirmed (1) when a module is out of
# its place: true once the intervention ended and the first selection is back.
walk_leave() {
  local ends idle
  ends=$(trace_count Application "BeginEndOfIntervention - State change : STATE_MAINTENANCE_END_OF_INTERVENTION")
  idle=$(payload_count "$first_selection_status")
  agent_leave "$(menu_position 102 6)"
  simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
  wait_trace Application "BeginEndOfIntervention - State change : STATE_MAINTENANCE_END_OF_INTERVENTION" "$ends" &&
    wait_payload "$first_selection_status" "$idle" 60
}

# The manager menus from the peripheral states (2: maintenance, 412: hardware maintenance, 539: the
# LED board), the LED test (761) and its escape; then 411, 511, 602 and the token dispenser's row
# open its alarms, the print key and row 1 print them; escape back and the leave.
action_maintenance_walk() {
  local hub maintenance="" eight seven led="" page="" pages before i texts lines
  if ! walk_log_on; then
    missed "maintenance walk" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  hub=$(menu_functions 102)
  choose 102 2 1001 && maintenance=$(menu_functions 1001)
  eight=$(led_count 8)
  seven=$(led_count 7)
  if choose 1001 412 1001 && choose 1001 539 1001 && choose 1001 761 1002 &&
    key_for_panel ESC 1001 && [ "$(led_count 8)" -gt "$eight" ] && [ "$(led_count 7)" -gt "$seven" ]; then
    led=yes
  fi
  key_for_panel ESC 1001 || true

  # The first token container's extraction alarm, then its alarms from the peripheral detail; the
  # alarm manager's agent texts of the alarm, in both languages.
  mkdir -p "$root/Data/MMI/MMI Agent"
  for texts in MMI_Maint_English MMI_Maint_LgLocal; do
    printf '[ALARM_HISTORY_DESCRIPTION_TEXT]\r\nALARM_HISTORY_DESCRIPTION_TEXT_7=Token container 1 pulled out\r\n[ALARM_HISTORY_SOURCE_TEXT]\r\nALARM_HISTORY_SOURCE_TEXT_8=Token dispenser\r\n' \
      >"$root/Data/MMI/MMI Agent/$texts.ini"
  done
  simctl TokenDispenser alarm set ALARM_EXTRACTED_0 >/dev/null 2>&1 || true
  caused_by "ALARM_EXTRACTED_0" "the maintenance walk's pulled-out token container (cleared after its receipt)"
  pages=$(find "$root/Run/sim" -maxdepth 1 -name 'ReceiptPrinter-page-*.txt' 2>/dev/null | wc -l || true)
  if choose 1001 411 1001 && choose 1001 511 1001 && choose 1001 602 103; then
    before=$(payload_count '<Panel ID="105">')
    key_in "$(last_panel 103 | grep -a -o 'CaptionID="14" />[[:space:]]*<Col [^>]*>[[:space:]]*<Col Text="[0-9]*"' |
      grep -o '[0-9]*"$' | tr -d '"' || true)"
    wait_payload '<Panel ID="105">' "$before" || true
    key_in PRINT
    sleep 1
    key_in 1
    for ((i = 0; i < 300; i++)); do
      if [ "$(find "$root/Run/sim" -maxdepth 1 -name 'ReceiptPrinter-page-*.txt' 2>/dev/null | wc -l)" -gt "$pages" ]; then
        page=$(find "$root/Run/sim" -maxdepth 1 -name 'ReceiptPrinter-page-*.txt' | sort -V | tail -n 1)
        grep -a -q "Alarm 1750" "$page" && break
      fi
      page=""
      sleep 0.1
    done
  fi
  simctl TokenDispenser alarm clear ALARM_EXTRACTED_0 >/dev/null 2>&1 || true
  # Back from the alarms through the machine status, hardware status and maintenance menus.
  key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  lines=""
  [ -z "$page" ] || lines=$(sed 1d "$page" | cut -f5 | grep -a -v '^ *$' | tr '\n' '|' | sed 's/|$//' || true)
  if ! walk_leave; then
    missed "maintenance walk" "no end of the intervention or no first selection after the leave"
  elif [ "$led" != yes ]; then
    missed "maintenance walk" "the walk to the LED test did not come through (maintenance menu: ${maintenance:-none})"
  elif [ -z "$page" ]; then
    missed "maintenance walk" "no receipt page with \"Alarm 1750\" after the print key on the token dispenser's alarms"
  else
    produced "maintenance walk" "agent $demo_agent_id at the peer: the peripheral states list the granted functions ${hub% } (panel 102); position of 2 opens the maintenance menu of ${maintenance% } (panel 1001); 412, 539 and 761 run the LED test (\"DisplayLedMessage 8\", Run/sim-LedBoard.calls), escape puts the maintenance message back (7); 411, 511, 602 and the token dispenser's row show its alarms (panel 105), the print key and row 1 print $(basename "$page"): $lines; the leave ends the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(maintenance_walk)
fi
