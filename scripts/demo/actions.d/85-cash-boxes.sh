# shellcheck shell=bash
# The coin box exchanged at the peer on the cash library and its devices' simulators: from the coin
# action screen the agent pulls the till out (the I/O board's input 0) and its extraction receipt
# prints; pushed back, its tag is read at the tag reader board (channel 4), dumped by the maintenance
# bridge, and the box goes into service. (The modes out of service, out of order and the shutdowns
# rewrite the tag with this machine's data: at the console close its dump is in Application.txt,
# "ContinueHopperAction - Data To Write On TAG".) Needs the agent's logon and the walk's helpers of
# 70-maintenance-walk.sh and receipt_pages of 80-accounting-receipt.sh.

# The data of the bridge's last dump of the coin box's tag under `$1` (four lines), on one line.
coin_box_dump() {
  trace_of_run Application | grep -a -F "$1[1] \"" | tail -n 4 | sed 's/^.*\[1\] "//; s/"[[:space:]]*$//' |
    tr '\n' ';' | sed 's/;$//' || true
}
# The tag of the coin box put back, as its emptying at the counting room left it: box type 2,
# equipment type 1, station 2, amount 0, 2026-12-16 00:00 UTC, operator 9, container 7004 (hex
# 1B5C), no stamp.
coin_box_emptied=020102000000006b21d48000091b5c00
# The newest receipt page holding `$1` once there are more than `$2` pages; empty after 30 s.
new_page_with() {
  local text=$1 pages=$2 page i
  for ((i = 0; i < 300; i++)); do
    if [ "$(receipt_pages)" -gt "$pages" ]; then
      page=$(find "$root/Run/sim" -maxdepth 1 -name 'ReceiptPrinter-page-*.txt' | sort -V | tail -n 1)
      grep -a -q -F "$text" "$page" && { echo "$page"; return 0; }
    fi
    sleep 0.1
  done
}
# The coin boxes (1 to 3) of the cash service's calls `$1` after its first `$2` ones, in order.
coin_box_calls() {
  trace_of_run Rororoduz | grep -a -o -E "$1 *= *[0-9]+" | tail -n +"$(($2 + 1))" | grep -o '[0-9]*$' |
    grep -x '[123]' | tr '\n' ' ' || true
}
# The same once they are 1, 2 and 3 (the trace may come a moment after the screen), or after 5 s.
coin_boxes_called() {
  local calls i
  for ((i = 0; i < 50; i++)); do
    calls=$(coin_box_calls "$1" "$2")
    [ "$calls" = "1 2 3 " ] && break
    sleep 0.1
  done
  echo "$calls"
}
accept_call="Hopper_AcceptExtraction - hopperId"
deny_call="Hopper_DenyExtraction\(\) - hopperId"
page_lines() { sed 1d "$1" | cut -f5 | grep -a -v '^ *$' | tr '\n' '|' | sed 's/|$//' || true; }

caused_by ALARM_TILL_EXTRACTED "the coin box exchange: the till pulled out and put back"
# From the peripheral states: the operation menu (1), the cash and token manager (400) and its coin
# actions (463, panel 352); the door opened, the till pulled out and pushed back, the door closed;
# escape back and the leave.
action_coin_box_exchange() {
  local page="" lines="" served="" dump="" read="" booked pages accepts denies accepted="" denied=""
  if ! walk_log_on; then
    missed "coin box exchange" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  accepts=$(trace_count Rororoduz "$accept_call")
  if choose 102 1 1001 && choose 1001 400 1001 && choose 1001 463 352; then
    accepted=$(coin_boxes_called "$accept_call" "$accepts")
    device dio.sock input 7 1 >/dev/null 2>&1 || true
    wait_trace Application "TreatAllServitudeAll - DOOR_OPEN" 0 || true
    pages=$(receipt_pages)
    device dio.sock input 0 1 >/dev/null 2>&1 || true
    page=$(new_page_with "Coin box extraction" "$pages")
    booked=$(trace_count Application "EndInsertion - PutIntoService PASSED")
    read=$(trace_count Application "ContinueHopperAction - READTAG for hopper 1 ")
    device tagboard-COM7.sock tag 4 7004 "$coin_box_emptied" >/dev/null 2>&1 || true
    device dio.sock input 0 0 >/dev/null 2>&1 || true
    if wait_trace Application "EndInsertion - PutIntoService PASSED" "$booked" 30; then
      served=yes
      [ "$(trace_count Application "ContinueHopperAction - READTAG for hopper 1 ")" -gt "$read" ] &&
        dump=$(coin_box_dump "ContinueHopperAction - TAG INFO: ")
    fi
    device dio.sock input 7 0 >/dev/null 2>&1 || true
    denies=$(trace_count Rororoduz "$deny_call")
    key_for_panel ESC 1001 && denied=$(coin_boxes_called "$deny_call" "$denies")
  fi
  key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  [ -z "$page" ] || lines=$(page_lines "$page")
  if ! walk_leave; then
    missed "coin box exchange" "no end of the intervention or no first selection after the leave"
  elif [ -z "$page" ]; then
    missed "coin box exchange" "no receipt page with \"Coin box extraction\" after the till was pulled out at the coin action screen (1, 400, 463)"
  elif [ "$served" != yes ] || [ -z "$dump" ]; then
    missed "coin box exchange" "the till pushed back: no tag read at insertion or no \"EndInsertion - PutIntoService PASSED\" (Application.txt)"
  elif [ "$accepted" != "1 2 3 " ] || [ "$denied" != "1 2 3 " ]; then
    missed "coin box exchange" "the coin action screen let out boxes ${accepted:-none} and its escape locked ${denied:-none} (Rororoduz.txt), not 1 2 3 each"
  else
    produced "coin box exchange" "agent $demo_agent_id at the peer: 1, 400 and 463 open the coin actions (panel 352) and let out boxes ${accepted% } (\"Hopper_AcceptExtraction\", Rororoduz.txt); the door opened, the till pulled out (dio.sock input 0) prints $(basename "$page"): $lines; pushed back, its tag read at tagboard-COM7.sock channel 4 and dumped by the bridge: $dump; the box put into service (\"EndInsertion - PutIntoService PASSED\"); escape locks boxes ${denied% } again (\"Hopper_DenyExtraction\"), the leave ends the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(coin_box_exchange)
fi
