# shellcheck shell=bash
# An agent's intervention: the agent's paper ticket on the front reader, the password keyed at the
# peer, the peripheral-states screen, and the end of the intervention from its menu.

agent_ticket_tool="$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py"

# The mode manager's session begins: the agent's, with its profile's session value, and the sales
# side's (-1), which follows the agent's session end.
agent_session='<DEBUG +[0-9]+> CMode::OnAutoEvent SESBEG received'
sales_session='<DEBUG +-1> CMode::OnAutoEvent SESBEG received'
led_message_count() { grep -a -c -E "DisplayLedMessage\w* 7\b" "$root/Run/sim-LedBoard.calls" 2>/dev/null || true; }

# The agent's ticket (the demo agent of the signed agent list) placed on the front reader: the
# identification screen, the password, the peripheral-states screen with the agent's functions, the
# session's begin and the LED board's maintenance message; then the end function's position keyed
# and the leave confirmed: the intervention ends and the first selection is back.
action_agent_intervention() {
  local pages panels states sessions leds functions position ends sales idle i session=no led=no
  if ! pages=$(python3 "$agent_ticket_tool" pages "$root/Data/Keys/security.key" \
    "$demo_agent_id" "$demo_agent_password" 2>&1); then
    missed "agent intervention" "the agent's ticket could not be made: $pages"
    return
  fi
  panels=$(payload_count '<Panel ID="101">')
  states=$(payload_count '<Panel ID="102">')
  sessions=$(trace_count Mode "$agent_session")
  leds=$(led_message_count)
  # A card an earlier action left on the reader goes first.
  simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
  sleep 1
  if ! simctl FrontCscReader device 0 apdu 90020102040004080C "$pages" >/dev/null 2>&1 ||
    ! simctl FrontCscReader device 0 card place >/dev/null 2>&1; then
    missed "agent intervention" "the front reader's simulator refused the agent's ticket"
    return
  fi
  if ! wait_payload '<Panel ID="101">' "$panels"; then
    missed "agent intervention" "no identification screen (panel 101) after the agent's ticket"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  key_in "$demo_agent_password"
  if ! wait_payload '<Panel ID="102">' "$states"; then
    missed "agent intervention" "the identification screen came (panel 101), but no peripheral-states screen after the password"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  functions=$(payloads | grep -a -o 'CaptionRef="MaintenanceFunctionName" CaptionID="[0-9]*"' | grep -o '[0-9]*"$' |
    tr -d '"' | sort -n -u | tr '\n' ' ')
  wait_trace Mode "$agent_session" "$sessions" && session=yes
  for ((i = 0; i < 100; i++)); do
    [ "$(led_message_count)" -gt "$leds" ] && { led=yes; break; }
    sleep 0.1
  done

  position=$(payloads | grep -a -o 'CaptionRef="MaintenanceFunctionName" CaptionID="6" />[[:space:]]*<Col Text="[0-9]*"' |
    tail -n 1 | grep -o '[0-9]*"$' | tr -d '"')
  ends=$(trace_count Application "we call TerminateAgentTransaction")
  sales=$(trace_count Mode "$sales_session")
  idle=$(payload_count "$first_selection_status")
  agent_leave "${position:-1}"
  simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
  if ! wait_trace Application "we call TerminateAgentTransaction" "$ends" ||
    ! wait_payload "$first_selection_status" "$idle" 60; then
    missed "agent intervention" "the agent logged on (panel 102), but the end function (position ${position:-?}) did not end the intervention"
  elif ! wait_trace Mode "$sales_session" "$sales"; then
    missed "agent intervention" "the intervention ended, but the mode manager took no sales session after it (\"SESBEG received\" with -1, Mode.txt)"
  elif [ "$session" = yes ] && [ "$led" = yes ]; then
    produced "agent intervention" "agent $demo_agent_id's ticket on the front reader: the identification screen (panel 101), the password keyed, the peripheral-states screen (panel 102, functions ${functions% }); the session begins (\"CMode::OnAutoEvent SESBEG received\" with the profile's session value, Mode.txt) and the LED board shows the maintenance message (\"DisplayLedMessage 7\", Run/sim-LedBoard.calls); the end function (position $position) and the leave confirmed end it and its session (\"we call TerminateAgentTransaction\", which sends SESEND, Application.txt); the mode manager takes the sales side's session again (\"SESBEG received\" with -1, Mode.txt) and the first selection is back"
  else
    missed "agent intervention" "the peripheral-states screen came and the intervention ended, but session begin: $session, LED message 7: $led"
  fi
}

demo_actions+=(agent_intervention)
