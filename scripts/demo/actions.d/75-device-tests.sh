# shellcheck shell=bash
# An agent runs the token dispenser's test from the hardware maintenance menu at the peer: container
# 1, 3 tokens, the outlet. The dispenser's simulator receives the 16-byte test record; its report,
# raised as the device would send it, brings the result screen. Left idle for the test's time-out,
# the result screen gives way to the peripheral-test menu, where the agent runs the coin test: the
# acceptor tested and opened, a coin of 10 counted, given back by key 1, escape back to the menu.
# Uses the walk's helpers of 70-maintenance-walk.sh.

# The values of the result screen's rows (container, asked, distributed, failed).
token_test_result() {
  last_panel 104 | grep -a -o 'CaptionID="1[3-6]" />[[:space:]]*\(\\n\)\?[[:space:]]*<Col Text="-\?[0-9]*"' |
    grep -o '"-\?[0-9]*"$' | tr -d '"' | tr '\n' ' ' || true
}

action_device_tests() {
  local record="TestFunctionRecord 2 03000000000000000000000001000000 16" calls before results i
  local sent="" shown="" available="" menus=0
  if ! walk_log_on; then
    missed "device tests" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  calls="$root/Run/sim-TokenDispenser.calls"
  before=$(grep -a -c -F "$record" "$calls" 2>/dev/null || true)
  # 2, 412, 534 and 722: the token dispenser's test; container 1 and its tokens, 3, the outlet.
  if choose 102 2 1001 && choose 1001 412 1001 && choose 1001 534 1001 && choose 1001 722 104 &&
    key_for_panel 1 104; then
    available=$(last_panel 104 | grep -a -o 'ID="NumberInfo" Text="[0-9]*"' | grep -o '[0-9]*' || true)
    if key_for_panel 3 104; then
      key_in 1
      for ((i = 0; i < 100; i++)); do
        [ "$(grep -a -c -F "$record" "$calls" 2>/dev/null || true)" -gt "$before" ] && { sent=yes; break; }
        sleep 0.1
      done
    fi
  fi
  if [ -n "$sent" ]; then
    # The dispenser's report: 3 asked, 3 distributed, none failed; then the end of the test.
    results=$(payload_count "ResultSelection")
    menus=$(payload_count '<Panel ID="107">')
    simctl TokenDispenser event auto 0 703 1905 data 03000000030000000000000000000000000000000000000000000000 \
      >/dev/null 2>&1 || true
    simctl TokenDispenser event return 0 703 1 >/dev/null 2>&1 || true
    wait_payload "ResultSelection" "$results" && shown=$(token_test_result)
  fi
  local coins="" menu="" escrow=""
  if [ -n "$shown" ] && wait_payload '<Panel ID="107">' "$menus" 60; then
    menu=yes
    coin_test
    key_for_panel ESC 107 && key_for_panel ESC 102 || true
  else
    # Back through the token dispenser's, hardware maintenance and maintenance menus.
    key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  fi
  if ! walk_leave; then
    missed "device tests" "no end of the intervention or no first selection after the leave"
  elif [ -z "$sent" ]; then
    missed "device tests" "no \"$record\" in Run/sim-TokenDispenser.calls (tokens of container 1 shown: ${available:-none})"
  elif [ -z "$shown" ]; then
    missed "device tests" "the test record reached the dispenser, but no result screen (panel 104, ResultSelection) after its report"
  elif [ -z "$menu" ]; then
    missed "device tests" "no peripheral-test menu (panel 107) after the token test's result screen was left idle (token test: ${shown% })"
  elif [ -z "$coins" ]; then
    missed "device tests" "the coin test of the peripheral-test menu showed no coin of 10 counted (panel 108, CoinInsertMoney)"
  elif [ "${escrow:-0}" -eq 0 ]; then
    missed "device tests" "key 1 after the coin sent no close-acceptor command to the coin module (frames of esm2500-COM1.sock)"
  else
    produced "device tests" "agent $demo_agent_id at the peer: 2, 412, 534 and 722 open the token dispenser's test (panel 104); container 1 ($available tokens), 3 tokens and the outlet send \"$record\" (Run/sim-TokenDispenser.calls); the dispenser's report shows container, asked, distributed, failed: ${shown% }. Left idle, the result screen gives way to the peripheral-test menu (panel 107), whose coin test (30) tests and opens the acceptor; a coin of 10 (esm2500-COM1.sock coin 10) is counted on the test screen (panel 108, $coins), key 1 gives it back (the close-acceptor command among the coin module's frames) and opens the acceptor again; escape returns to the menu, the leave ends the intervention"
  fi
}

# The coin module's close-acceptor commands (code 0x21) among the frames it received.
close_acceptor_frames() {
  { device esm2500-COM1.sock frames 2>/dev/null || true; } | { grep -a -o -F "05 C2 01 07 00 21 00 04 00 00" || true; } |
    wc -l
}
# The coin test from the peripheral-test menu: the acceptor tested, key 1 opens it, a coin of 10, key 1
# gives it back. Sets the caller's `coins` to the counts shown and `escrow` to the close-acceptor
# commands sent for the give-back.
coin_test() {
  local asks opened counted screen closes
  asks=$(payload_count "BeginOpenAccepter")
  choose 107 30 108 || return 0
  wait_payload "BeginOpenAccepter" "$asks" 60 || return 0
  opened=$(payload_count "CoinInsertMoney")
  key_in 1
  wait_payload "CoinInsertMoney" "$opened" || return 0
  counted=$(payload_count "CoinInsertMoney")
  device esm2500-COM1.sock coin 10 >/dev/null 2>&1 || true
  wait_payload "CoinInsertMoney" "$counted" || return 0
  screen=$(last_panel 108)
  coins=$(echo "$screen" | grep -a -o '_dollars_text" Text="[0-9]*"' | grep -o '[0-9]*' | tr '\n' ' ' |
    sed 's/^\([0-9]*\) \([0-9]*\) $/coins of 10: \1, coins of 5: \2/' || true)
  asks=$(payload_count "BeginOpenAccepter")
  closes=$(close_acceptor_frames)
  key_in 1
  wait_payload "BeginOpenAccepter" "$asks" 60 || return 0
  escrow=$(($(close_acceptor_frames) - closes))
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(device_tests)
fi
