# shellcheck shell=bash
# The agent's data screens at the peer: the event history with the earlier interventions' logons
# and logouts, and the accounting state, whose print key prints the checkout group's registers.
# Needs the agent's logon and the walk's helpers of 70-maintenance-walk.sh.

# The event kinds of the last event history the peer received (panel 302), newest first.
event_kinds() {
  last_panel 302 | grep -a -o '<Row><Col Text="[0-9]*" /><Col CaptionID="[0-9]*"' | grep -o '[0-9]*"$' |
    tr -d '"' | tr '\n' ' ' || true
}
receipt_pages() { find "$root/Run/sim" -maxdepth 1 -name 'ReceiptPrinter-page-*.txt' 2>/dev/null | wc -l || true; }

# From the peripheral states: the operation menu (1), the data menu (403) and its event history
# (505); escape, the accounting state (503) and its print key; escape back and the leave.
action_accounting_receipt() {
  local kinds="" shown="" page="" pages lines="" i
  if ! walk_log_on; then
    missed "accounting receipt" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  if choose 102 1 1001 && choose 1001 403 1001 && choose 1001 505 302; then
    kinds=$(event_kinds)
    key_for_panel ESC 1001 || true
  fi
  pages=$(receipt_pages)
  if choose 1001 503 305; then
    shown=$(last_panel 305 | grep -a -o '<Col CaptionID="[0-9]*" /><Col Text="[^"]*"' | grep -o '[^"]*"$' |
      tr -d '"' | tr '\n' ' ' || true)
    key_in PRINT
    for ((i = 0; i < 300; i++)); do
      if [ "$(receipt_pages)" -gt "$pages" ]; then
        page=$(find "$root/Run/sim" -maxdepth 1 -name 'ReceiptPrinter-page-*.txt' | sort -V | tail -n 1)
        grep -a -q "Accounting" "$page" && break
      fi
      page=""
      sleep 0.1
    done
    key_for_panel ESC 1001 || true
  fi
  key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  [ -z "$page" ] || lines=$(sed 1d "$page" | cut -f5 | grep -a -v '^ *$' | tr '\n' '|' | sed 's/|$//' || true)
  if ! walk_leave; then
    missed "accounting receipt" "no end of the intervention or no first selection after the leave"
  elif [ -z "$kinds" ]; then
    missed "accounting receipt" "no event history rows at the peer (panel 302) from the data menu"
  elif [ -z "$page" ] || ! grep -a -q "Register 0" "$page"; then
    missed "accounting receipt" "no receipt page with \"Accounting\" and a register after the accounting state's print key"
  else
    produced "accounting receipt" "agent $demo_agent_id at the peer: 1, 403 and 505 show the event history (panel 302), kinds newest first ${kinds% } (32 logon, 33 logout); escape, 503 shows the accounting state (panel 305, values ${shown% }), its print key prints $(basename "$page"): $lines; the leave ends the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(accounting_receipt)
fi
