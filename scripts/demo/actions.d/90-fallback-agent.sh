# shellcheck shell=bash
# The fallback agent: a card on the front reader in simulation admits the agent the settings name,
# straight onto the peripheral-states screen. The reader's simulation mode is read only at kiv's
# start and the main run's front reader stays real (the passenger's card, the agent's ticket), so
# these actions run in a further run of kiv with the reader in simulation (demo_further_runs).

fallback_reader_ini="$root/Data/Parameters/FrontCscReader.ini"
fallback_application_ini="$root/Data/Parameters/Application.ini"

# The front reader in simulation and the demo agent as the fallback agent (its agent-type code 7
# and the check value of its password), both put back after the run.
further_fallback_agent_settings() {
  local check
  check=$(python3 "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" pin "$demo_agent_password" 2>/dev/null) || check=""
  sed -i 's/^EnableSimulationMode=0/EnableSimulationMode=1/' "$fallback_reader_ini"
  sed -i "/^\[COMP_APPLICATION\]/a FallbackAgentId=$demo_agent_id\nFallbackAgentType=0\nFallbackAgentTypeCode=7\nFallbackAgentPasswordCheck=$check" \
    "$fallback_application_ini"
}
further_fallback_agent_restore() {
  sed -i 's/^EnableSimulationMode=1/EnableSimulationMode=0/' "$fallback_reader_ini"
  sed -i '/^FallbackAgent/d' "$fallback_application_ini"
}
further_fallback_agent_actions=(fallback_agent servitude_events)
demo_further_runs+=(fallback_agent)

states_panel='<Panel ID="102">'
# The machine that started without the central system is out of order by its standalone rule: the
# presence packets of the main run's central system (its port and manager) connect it again.
fallback_reconnect() {
  local idle
  idle=$(payload_count "$first_selection_status")
  [ -n "${central_manager:-}" ] || return 1
  device centralsim.sock presence 127.0.0.1 "${central_port:-37026}" station=5 seq=30 count=3 period=300 \
    "ref=$central_manager" >/dev/null 2>&1 || return 1
  wait_trace MsgCom "KIV Is Now Connected to the SPS via Corba" 0 30 && wait_payload "$first_selection_status" "$idle" 60
}
# A card on the simulated front reader: true once the peripheral-states screen came.
fallback_log_on() {
  local states
  states=$(payload_count "$states_panel")
  simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
  simctl FrontCscReader device 0 card place >/dev/null 2>&1 || return 1
  wait_trace Application "fallback agent $demo_agent_id" 0 && wait_payload "$states_panel" "$states"
}
# The end function's position on the last peripheral-states screen (the leave confirmed when the
# check asks): true once the first selection is back.
fallback_leave() {
  local idle position
  idle=$(payload_count "$first_selection_status")
  position=$(payloads | grep -a -F "$states_panel" | tail -n 1 |
    grep -a -o 'CaptionID="6" />[[:space:]]*<Col Text="[0-9]*"' | grep -o '[0-9]*"$' | tr -d '"' || true)
  agent_leave "${position:-1}"
  simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
  wait_payload "$first_selection_status" "$idle" 60
}

# The access code typed at the peer shows the identification screen (the main run's agent access);
# here the card on the simulated reader admits the fallback agent without a password.
action_fallback_agent() {
  local functions
  if ! fallback_reconnect; then
    missed "fallback agent" "the further run did not connect to the central system again (\"KIV Is Now Connected to the SPS via Corba\", MsgCom.txt) and show the first selection"
    return
  fi
  if ! fallback_log_on; then
    missed "fallback agent" "no \"fallback agent $demo_agent_id\" (Application.txt) or no peripheral-states screen (panel 102) after a card on the simulated front reader"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  functions=$(payloads | grep -a -F "$states_panel" | tail -n 1 | sed 's/.*FunctionDetail//' |
    grep -a -o 'CaptionID="[0-9]*" />' | grep -o '[0-9]*' | tr '\n' ' ' || true)
  if fallback_leave; then
    produced "fallback agent" "a further run with the front reader in simulation (EnableSimulationMode=1), connected to the central system again: a card placed admits the fallback agent $demo_agent_id (\"switching to maintenance ... fallback agent $demo_agent_id\", Application.txt) onto the peripheral-states screen (panel 102, functions ${functions% }); the leave ends the intervention, first selection back"
  else
    missed "fallback agent" "the peripheral-states screen came (panel 102), but no first selection after the leave"
  fi
}

# The maintenance counters the machine keeps (Data/Context/MaintenaceCounter.dat: two 64-byte
# names and 8 bytes of size and check, then 64-bit values), by their numbers.
maintenance_counters() {
  python3 - "$root/Data/Context/MaintenaceCounter.dat" "$@" <<'PY' 2>/dev/null || true
import struct, sys
data = open(sys.argv[1], "rb").read()
print(" ".join("%s=%d" % (i, struct.unpack_from("<q", data, 136 + 8 * int(i))[0]) for i in sys.argv[2:]))
PY
}

# On the fallback agent's peripheral-states screen: the servitude's temperature alarm raised through
# its simulator's control socket draws the screen again; the door opened and closed reaches the
# servitude handler, which sets the audit-register reset flag and clears it with the door. Behind
# the open door the coin till is taken out and put back (its sensor, input 0 of the I/O board):
# the automaton books its extraction time (counter 1007) and amount (counter 1031).
caused_by ALARM_OUT_OF_RANGE_TEMPERATURE "the servitude events action (cleared at once)"
action_servitude_events() {
  local screens redrawn=no opened closed taken events booked=no before after
  if ! fallback_log_on; then
    missed "servitude events" "the fallback agent did not reach the peripheral-states screen (panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  screens=$(payload_count "$states_panel")
  simctl Servitude alarm set ALARM_OUT_OF_RANGE_TEMPERATURE >/dev/null 2>&1 || true
  wait_trace Application "In TreatAllAlarmAutoEvent\(\) - updating peripheral state" 0 &&
    wait_payload "$states_panel" "$screens" && redrawn=yes
  simctl Servitude alarm clear ALARM_OUT_OF_RANGE_TEMPERATURE >/dev/null 2>&1 || true
  opened=$(trace_count Application "DOOR_OPEN: set resetAR to true")
  closed=$(trace_count Application "DOOR_CLOSED: set resetAR to false")
  device dio.sock input 7 1 >/dev/null 2>&1 || true
  wait_trace Application "DOOR_OPEN: set resetAR to true" "$opened" || true
  before=$(maintenance_counters 1007 1031)
  taken=$(trace_count Application "BookBoxExtraction - box 1 taken out: time counter 1007")
  events=$(trace_count Application "HOPPER Insertion / extraction event received")
  device dio.sock input 0 1 >/dev/null 2>&1 || true
  wait_trace Application "BookBoxExtraction - box 1 taken out: time counter 1007" "$taken" && booked=yes
  device dio.sock input 0 0 >/dev/null 2>&1 || true
  wait_trace Application "HOPPER Insertion / extraction event received" "$((events + 1))" || booked=no
  after=$(maintenance_counters 1007 1031)
  device dio.sock input 7 0 >/dev/null 2>&1 || true
  wait_trace Application "DOOR_CLOSED: set resetAR to false" "$closed" || true
  if ! fallback_leave; then
    missed "servitude events" "no first selection after the leave"
  elif [ "$redrawn" != yes ]; then
    missed "servitude events" "the servitude's alarm did not draw the peripheral-states screen again"
  elif [ "$(trace_count Application "DOOR_CLOSED: set resetAR to false")" -le "$closed" ] ||
    [ "$(trace_count Application "DOOR_OPEN: set resetAR to true")" -le "$opened" ]; then
    missed "servitude events" "the door's open or close did not reach the servitude handler (\"set resetAR\", Application.txt)"
  elif [ "$booked" != yes ]; then
    missed "servitude events" "the coin till taken out and put back (input 0) was not booked (\"BookBoxExtraction - box 1 taken out\" and the insertion, Application.txt)"
  else
    produced "servitude events" "on the fallback agent's peripheral states, ALARM_OUT_OF_RANGE_TEMPERATURE set on the servitude's simulator draws the screen again (panel 102, \"updating peripheral state\", Application.txt), cleared at once; door 0 opened: \"set resetAR to true\", closed: \"set resetAR to false\" (the audit-register reset flag follows the door); behind the open door the coin till taken out and put back (input 0) is booked (\"BookBoxExtraction - box 1 taken out: time counter 1007\", Application.txt; counters before: ${before:-unread}, after: ${after:-unread})"
  fi
}

