# shellcheck shell=bash
# The coin recyclers replenished at the peer on the cash library and the coin module's simulator:
# from the reboot screen the agent leaves for the equipment-management menu (any key but 1), opens
# the cash management (97) and its recycler replenishment (230, panel 206). The filling opens the
# module's acceptor; a coin of 10 is poured. Nothing more is keyed: the replenishment's time-out
# (function 80, 8 s in the sample rights) stops the filling, and the stop's report prints the
# replenishment receipt and brings the menu back. (The cash library takes such coins as no payment
# and reports no drum counts while filling, so the drums' rows keep their counts.) Needs
# the agent's logon and the walk's helpers of 70-maintenance-walk.sh, receipt_pages of
# 80-accounting-receipt.sh and new_page_with of 85-cash-boxes.sh.

# The module's reports not yet polled (the coin poured is read once they are 0).
# (simctl's status is 1 for an answer other than ok, so the answer is taken as it is.)
coin_reports_pending() { device esm2500-COM1.sock pending 2>/dev/null || true; }

# Escape until the peripheral states (panel 102) come: once from the equipment-management menu, up
# to five times from a screen before it.
back_to_peripheral_states() {
  local states i
  for ((i = 0; i < 5; i++)); do
    states=$(payload_count '<Panel ID="102">')
    key_in ESC
    wait_payload '<Panel ID="102">' "$states" 5 && return 0
  done
  return 1
}

# From the peripheral states: the system menu (4), the system control menu (432), the reboot
# screen (562, panel 210) and 2: the equipment-management menu (panel 200); 97 (panel 201), 230.
action_recycler_replenishment() {
  local pages menus opened page="" lines="" started="" poured="" i
  if ! walk_log_on; then
    missed "recycler replenishment" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  pages=$(receipt_pages)
  opened=$(trace_count Application "TreatAllRororoduzEvtDuringRecyclerReplenishment - acceptor open - 78")
  if choose 102 4 1001 && choose 1001 432 1001 && choose 1001 562 210 && key_for_panel 2 200 &&
    choose 200 97 201; then
    menus=$(payload_count '<Panel ID="200">')
    if choose 201 230 206 &&
      wait_trace Application "TreatAllRororoduzEvtDuringRecyclerReplenishment - acceptor open - 78" "$opened" 60; then
      started=yes
      device esm2500-COM1.sock coin 10 >/dev/null 2>&1 || true
      for ((i = 0; i < 300; i++)); do
        [ "$(coin_reports_pending)" = 0 ] && { poured=yes; break; }
        sleep 0.1
      done
      # The time-out's stop: the receipt, then the menu again.
      if wait_payload '<Panel ID="200">' "$menus" 120; then
        page=$(new_page_with "Recycler replenishment" "$pages")
      fi
    fi
  fi
  [ -z "$page" ] || lines=$(page_lines "$page")
  back_to_peripheral_states
  if ! walk_leave; then
    missed "recycler replenishment" "no end of the intervention or no first selection after the leave"
  elif [ -z "$started" ]; then
    missed "recycler replenishment" "4, 432, 562, 2, 97 and 230 did not open the replenishment (panel 206) or the acceptor did not open (\"acceptor open - 78\", Application.txt)"
  elif [ -z "$poured" ]; then
    missed "recycler replenishment" "the coin of 10 poured at esm2500-COM1.sock was not read by the cash library"
  elif [ -z "$page" ]; then
    missed "recycler replenishment" "no replenishment receipt (a new page with \"Recycler replenishment\") and equipment-management menu (panel 200) after the replenishment's time-out"
  else
    produced "recycler replenishment" "agent $demo_agent_id at the peer: 4, 432 and 562 open the reboot screen, 2 the equipment-management menu (panel 200), 97 the cash management (panel 201) and 230 the recycler replenishment (panel 206): the coin module's acceptor opens (\"acceptor open - 78\", Application.txt) and takes a coin of 10 (esm2500-COM1.sock); left idle, the time-out (80) stops the filling and the stop's report prints $(basename "$page"): $lines; the menu comes back, escape and the leave end the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(recycler_replenishment)
fi
