# shellcheck shell=bash
# The agent's system control at the peer: refund mode 3 (no coin change) raises the cash library's
# coin change alarm 121 and mode 1 clears it again; then the reboot from the system control menu,
# which ends kiv and leaves the platform's recorded request. The reboot ends the run, so this file
# comes last. Needs the agent's logon and the walk's helpers of 70-maintenance-walk.sh.

power_requests="$root/Registry/power-requests.log"
alarm_trace() { trace_count AlarmManager "RaiseAlarm +\\( 13:121, $1 \\)"; }

# From the peripheral states: the operation menu (1), the mode menu (401), the user mode menu
# (481) and the refund mode (572, panel 355); 3 keyed, then 1; escape back and the leave.
action_refund_mode() {
  local raised shown="" up="" down=""
  if ! walk_log_on; then
    missed "refund mode" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  raised=$(alarm_trace 1)
  if choose 102 1 1001 && choose 1001 401 1001 && choose 1001 481 1001 && choose 1001 572 355; then
    key_for_panel 3 355 && wait_trace AlarmManager "RaiseAlarm +\\( 13:121, 1 \\)" "$raised" && up=yes
    shown=$(last_panel 355 | grep -a -o 'FunctionTitle.*' | grep -a -o 'CaptionID="[0-9]*"' | sed -n 2p || true)
    # Back to all change, so the rest of the run gives coin change again.
    key_for_panel 1 355 && down=yes
    key_for_panel ESC 1001 || true
  fi
  key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  if ! walk_leave; then
    missed "refund mode" "no end of the intervention or no first selection after the leave"
  elif [ "$up" != yes ] || [ "$down" != yes ]; then
    missed "refund mode" "refund mode 3 (1, 401, 481, 572) did not raise the cash service's alarm 13:121 (\"RaiseAlarm ( 13:121, 1 )\", AlarmManager.txt) or mode 1 could not be keyed"
  else
    produced "refund mode" "agent $demo_agent_id at the peer: 1, 401, 481 and 572 open the refund mode screen (panel 355); 3 (no coin change) has the cash library raise its synthetic alarm ALARM_SYNTH_COIN_CHANGE_DISABLE (\"RaiseAlarm ( 13:121, 1 )\", AlarmManager.txt) and the screen reads mode 3 back (title ${shown:-?}); 1 puts all change back; the leave ends the intervention"
  fi
}

# From the peripheral states: the system menu (4), the system control menu (432), the reboot
# (562, panel 210) and 1 keyed: kiv ends by itself and the platform has recorded the reboot.
action_system_reboot() {
  local before requests="" i
  if ! walk_log_on; then
    missed "agent reboot" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  before=$(wc -l <"$power_requests" 2>/dev/null || echo 0)
  if ! { choose 102 4 1001 && choose 1001 432 1001 && choose 1001 562 210; }; then
    missed "agent reboot" "the system menu (4), system control (432) or reboot screen (562, panel 210) did not come"
    key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
    walk_leave || true
    return
  fi
  simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
  key_in 1
  for ((i = 0; i < 600; i++)); do
    kill -0 "$kiv" 2>/dev/null || break
    sleep 0.1
  done
  requests=$(tail -n +"$((before + 1))" "$power_requests" 2>/dev/null | tr '\t' ' ' | tr '\n' ' ' || true)
  if kill -0 "$kiv" 2>/dev/null; then
    missed "agent reboot" "kiv did not end after the reboot confirmed on panel 210"
  elif [[ "$requests" != *REBOOT* ]]; then
    missed "agent reboot" "kiv ended but no new REBOOT line in $power_requests"
  else
    produced "agent reboot" "agent $demo_agent_id at the peer: 4, 432 and 562 open the reboot screen (panel 210), 1 confirms: the session ends (\"REBOOT requested by agent. send SESEND to Mode\", Application.txt), the mode manager stops every component and kiv ends; the platform recorded instead of rebooting: ${requests% }(Registry/power-requests.log)"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(refund_mode system_reboot)
fi
