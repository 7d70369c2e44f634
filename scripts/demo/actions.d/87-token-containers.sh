# shellcheck shell=bash
# The first token container exchanged at the peer: from the token management menu the agent opens
# the token actions, the container is pulled out and pushed back at the token dispenser's simulator,
# its tag is read by the maintenance bridge, the agent keys its identifier and the quantity put in,
# the dispenser puts it into service and the token insertion receipt prints. Needs the agent's logon
# and the walk's helpers of 70-maintenance-walk.sh, receipt_pages of 80-accounting-receipt.sh and
# new_page_with and page_lines of 85-cash-boxes.sh.

# The identifier and the quantity the agent keys for the container put back.
token_container_id=812
token_container_quantity=500
dispenser_calls() { cat "$root/Run/sim-TokenDispenser.calls" 2>/dev/null || true; }

caused_by ALARM_EXTRACTED_0 "the token container exchange: container 1 pulled out and put back"
# From the peripheral states: the operation menu (1), the cash and token manager (400), the token
# management menu (462) and its token actions (801); container 1 pulled out (its removal screen,
# escape back to the token actions) and pushed back; identifier, quantity and the confirmation
# keyed; escape back and the leave.
action_token_container_exchange() {
  local actions="" taken="" tag="" keyed="" served="" page="" lines="" pages before step i
  if ! walk_log_on; then
    missed "token container exchange" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  before=$(trace_count Application "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction")
  if choose 102 1 1001 && choose 1001 400 1001 && choose 1001 462 1001; then
    key_in "$(menu_position 1001 801)"
    wait_trace Application "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction" "$before" && actions=yes
  fi
  if [ "$actions" = yes ]; then
    before=$(trace_count Application "TreatInsertionExtractionToKenDispensorEvent - END - 77")
    simctl TokenDispenser device 1 extract 2 100 >/dev/null 2>&1 || true
    if wait_trace Application "TreatInsertionExtractionToKenDispensorEvent - END - 77" "$before"; then
      taken=yes
      before=$(trace_count Application "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction")
      key_in ESC
      wait_trace Application "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction" "$before" || true
    fi
    before=$(trace_count Application "TreatAllMediaDispenserAll - hopper tag")
    simctl TokenDispenser device 1 insert 2 100 >/dev/null 2>&1 || true
    if wait_trace Application "TreatAllMediaDispenserAll - hopper tag" "$before" 30; then
      tag=$(trace_of_run Application | grep -a -o "TreatAllMediaDispenserAll - hopper tag - .*" | tail -n 1 |
        sed 's/^TreatAllMediaDispenserAll - hopper tag - //; s/[[:space:]]*$//')
      pages=$(receipt_pages)
      before=$(trace_count Application "Begin of CMaintenanceAutomaton::EndTokenInsertion")
      # The identifier (step 1) when the tag names no container, then the quantity (step 6) and the
      # confirmation (step 9).
      if grep -q "container id 0," <<<"$tag"; then
        step=$(trace_count Application "key at step 1")
        key_in "$token_container_id"
        wait_trace Application "key at step 1" "$step" || true
      fi
      step=$(trace_count Application "key at step 6")
      key_in "$token_container_quantity"
      wait_trace Application "key at step 6" "$step" || true
      key_in 1
      if wait_trace Application "Begin of CMaintenanceAutomaton::EndTokenInsertion" "$before"; then
        keyed=yes
        for ((i = 0; i < 300; i++)); do
          served=$(dispenser_calls | grep -a -o "PutIntoService [0-9]* 3 $token_container_quantity 0" | tail -n 1 || true)
          [ -n "$served" ] && break
          sleep 0.1
        done
        page=$(new_page_with "Container 1: $token_container_quantity" "$pages")
      fi
    fi
  fi
  key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  [ -z "$page" ] || lines=$(page_lines "$page")
  if ! walk_leave; then
    missed "token container exchange" "no end of the intervention or no first selection after the leave"
  elif [ "$actions" != yes ] || [ "$taken" != yes ]; then
    missed "token container exchange" "the token actions (1, 400, 462, 801) did not open or container 1 pulled out showed no removal (\"TreatInsertionExtractionToKenDispensorEvent - END - 77\", Application.txt)"
  elif [ -z "$tag" ] || [ "$keyed" != yes ]; then
    missed "token container exchange" "container 1 pushed back: no tag read (\"TreatAllMediaDispenserAll - hopper tag\") or the keyed identifier and quantity did not end the insertion (\"EndTokenInsertion\", Application.txt)"
  elif [ -z "$served" ] || [ -z "$page" ]; then
    missed "token container exchange" "no \"PutIntoService ... 3 $token_container_quantity 0\" in Run/sim-TokenDispenser.calls or no receipt page with \"Container 1: $token_container_quantity\""
  else
    produced "token container exchange" "agent $demo_agent_id at the peer: 1, 400, 462 and 801 open the token actions; container 1 pulled out at the token dispenser's simulator (its removal screen, state 77), pushed back: the bridge reads its tag ($tag), the agent keys identifier and quantity $token_container_quantity and confirms: the dispenser puts it into service (\"$served\", Run/sim-TokenDispenser.calls) and $(basename "$page") prints: $lines; the leave ends the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(token_container_exchange)
fi
