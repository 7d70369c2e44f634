# shellcheck shell=bash
# The agent's checkout at the peer on the cash library and its devices' simulators: the change
# module's coins go into the coin box, the token dispenser dumps, every box in place is pulled out at
# its simulator, the trash-box reset and checkout receipts print; then the agent puts every box back
# and each is put into service again, so the machine is as it was. Needs the agent's logon and the
# walk's helpers of 70-maintenance-walk.sh, receipt_pages of 80-accounting-receipt.sh and
# new_page_with, page_lines and coin_box_emptied of 85-cash-boxes.sh.

checkout_pop() { echo "CheckoutQueue - Pop - ECheckoutAction: $1 "; }
checkout_pops() { trace_count Application "CheckoutQueue - Pop - ECheckoutAction: $1 "; }
# A box taken in with a serial number (0: the box counts as out at the next start).
box_insertion() { echo "TreatRororoduzEvt - INSERTION : l_hopperMngt INFO : Hopper\\[$1\\] - [1-9]"; }
# The tags of the cassettes put back (tag board channels 6 and 7): the library names a cassette by its
# tag's serial number, and takes a tag whose first twelve content bytes are zero (as the demo's seeded
# ones) for none.
cassette_tag() { printf '03010200000000%08x0000%04x00' 1765584000 "$1"; }
# The first receipt page after the first `$2` ones holding `$1`; empty after 30 s.
page_since() {
  local text=$1 pages=$2 page n i
  for ((i = 0; i < 300; i++)); do
    for ((n = pages + 1; n <= $(receipt_pages); n++)); do
      page="$root/Run/sim/ReceiptPrinter-page-$n.txt"
      grep -a -q -F "$text" "$page" 2>/dev/null && { echo "$page"; return 0; }
    done
    sleep 0.1
  done
}

caused_by ALARM_TILL_EXTRACTED "the checkout: the boxes pulled out and put back"
caused_by ALARM_BANKNOTES_EXTRACTED "the checkout: the boxes pulled out and put back"
# From the peripheral states: the operation menu (1), the cash and token manager (400) and the
# checkout (465, panel 353); key 2 checks out with the token dispenser; the door opened, the boxes
# pulled out, the checkout's result (panel 354); the boxes put back and the door closed; escape back
# and the leave.
action_checkout() {
  local started="" dumped="" pulled="" missing="" ended="" trash="" totals="" back="" lost="" pages before pull put box action refused served
  local -a pops=()
  if ! walk_log_on; then
    missed "checkout" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  for action in 2 3 4 5 6 7 8 9; do pops[action]=$(checkout_pops "$action"); done
  pages=$(receipt_pages)
  if choose 102 1 1001 && choose 1001 400 1001 && choose 1001 465 353; then
    before=$(trace_count Application "CheckoutQueue - Push - ECheckoutAction: 0")
    key_in 2
    wait_trace Application "CheckoutQueue - Push - ECheckoutAction: 0" "$before" && started=yes
  fi
  if [ "$started" = yes ]; then
    wait_trace Application "$(checkout_pop 2)" "${pops[2]}" 60 && wait_trace Application "$(checkout_pop 3)" "${pops[3]}" 60 &&
      dumped=yes
    before=$(payload_count '<Panel ID="354">')
    device dio.sock input 7 1 >/dev/null 2>&1 || true
    wait_trace Application "TreatAllServitudeAll - DOOR_OPEN" 0 || true
    for pull in "4 dio.sock input 0 1" "5 bnr.sock box out" "6 f56-COM10.sock present 1 0" "7 f56-COM10.sock present 2 0" \
      "8 f56-COM10.sock present trash 0" "9 esm2500-COM1.sock hopper-out 2"; do
      action=${pull%% *}
      # shellcheck disable=SC2086
      device ${pull#* } >/dev/null 2>&1 || true
      [ "$action" = 9 ] && { device esm2500-COM1.sock state 0 >/dev/null 2>&1 || true; }
      if wait_trace Application "$(checkout_pop "$action")" "${pops[action]}" 30; then
        pulled+="$action "
      else
        missing+="$action "
      fi
    done
    wait_payload '<Panel ID="354">' "$before" 60 && ended=yes
    trash=$(page_since "Trash box reset" "$pages")
    totals=$(page_since "Coins received" "$pages")
    # The boxes put back (the cassettes, the bill trash box, the banknote box, the change hopper and the
    # till with its tag), each taken in by the intervention and put into service again.
    refused=$(trace_count Application "Unauthorized INSERTION")
    served=$(trace_count Application "EndInsertion - PutIntoService PASSED - ")
    for put in "11 f56-COM10.sock present 1 1" "12 f56-COM10.sock present 2 1" "14 f56-COM10.sock present trash 1" \
      "0 bnr.sock box in" "2 esm2500-COM1.sock hopper-in 2" "1 dio.sock input 0 0"; do
      box=${put%% *}
      before=$(trace_count Application "$(box_insertion "$box")")
      [ "$box" = 1 ] && { device tagboard-COM7.sock tag 4 7004 "$coin_box_emptied" >/dev/null 2>&1 || true; }
      [ "$box" = 11 ] || [ "$box" = 12 ] &&
        { device tagboard-COM7.sock tag $((box - 5)) $((6995 + box)) "$(cassette_tag $((6995 + box)))" >/dev/null 2>&1 || true; }
      # shellcheck disable=SC2086
      device ${put#* } >/dev/null 2>&1 || true
      [ "$box" = 2 ] && { device esm2500-COM1.sock state 0 >/dev/null 2>&1 || true; }
      if wait_trace Application "$(box_insertion "$box")" "$before" 30; then
        back+="$box "
      else
        lost+="$box "
      fi
    done
    [ "$(trace_count Application "Unauthorized INSERTION")" = "$refused" ] || lost+="(refused) "
    # The tagged ones (both cassettes and the till) go into service at the cash service again.
    wait_trace Application "EndInsertion - PutIntoService PASSED - " "$((served + 2))" 30 || lost+="(not into service) "
    device dio.sock input 7 0 >/dev/null 2>&1 || true
  fi
  key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  if ! walk_leave; then
    missed "checkout" "no end of the intervention or no first selection after the leave"
  elif [ "$started" != yes ] || [ "$dumped" != yes ]; then
    missed "checkout" "the checkout (1, 400, 465, key 2) did not start or its coin and token dumps did not end (\"CheckoutQueue - Pop - ECheckoutAction: 2\", \"3\", Application.txt)"
  elif [ -n "$missing" ] || [ "$ended" != yes ]; then
    missed "checkout" "boxes pulled out that ended their step: ${pulled:-none}, that did not: ${missing:-none}; result screen (panel 354): ${ended:-no}"
  elif [ -n "$lost" ]; then
    missed "checkout" "the boxes put back: taken in ${back:-none}, not ${lost% } (\"TreatRororoduzEvt - INSERTION\", \"Unauthorized INSERTION\", Application.txt)"
  elif [ -z "$trash" ] || [ -z "$totals" ]; then
    missed "checkout" "no trash-box reset or checkout receipt page after the checkout"
  else
    produced "checkout" "agent $demo_agent_id at the peer: 1, 400 and 465 open the checkout (panel 353), key 2 checks out with the token dispenser: the change module's coins go into the coin box and the token dispenser dumps (\"CheckoutQueue - Pop - ECheckoutAction: 2\", \"3\", Application.txt); the door opened, the boxes pulled out at their simulators end their steps ${pulled% } (the till at dio.sock, the banknote box at bnr.sock, both cassettes and the trash box at f56-COM10.sock, change hopper 2 at esm2500-COM1.sock); the result screen (panel 354); $(basename "$trash"): $(page_lines "$trash"); $(basename "$totals"): $(page_lines "$totals"); the boxes put back are taken in again with their serial numbers (boxes ${back% }, none refused; the cassettes' tags written at tagboard channels 6 and 7 and read, both cassettes and the till put into service: \"EndInsertion - PutIntoService PASSED\"), the door closed, the leave ends the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(checkout)
fi
