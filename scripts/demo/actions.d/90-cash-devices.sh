# shellcheck shell=bash
# The agent's cash-device commands and removable disk at the peer: the banknote recycler's reset
# from the hardware maintenance menus, and the export of the transaction files waiting for the
# central system to drive X (named removable by KIV_REMOVABLE_DRIVES). Needs the agent's logon and
# the walk's helpers of 70-maintenance-walk.sh.

# Drive X of the installation, the export's destination; kiv reads the setting at its start.
export KIV_REMOVABLE_DRIVES=X
mkdir -p "$root/X"

# From the peripheral states: maintenance (2), hardware maintenance (412), the recycler's menu
# (531) and its reset (691), whose done status comes back from the recycler's stand-in; escape up,
# the data menu (3) and the transaction export (422), drive 1 chosen; escape back and the leave.
# The central system of the demo fetches every closed file at once, so when none waits in
# ..\Exchange\Upload the newest transaction file of this run's archive is put back there, as if
# the central system had not fetched it yet.
action_recycler_reset_export() {
  local reset="" listed="" copied="" waiting="" ends i
  if ! walk_log_on; then
    missed "recycler reset and export" "the agent could not log on at the peer (no peripheral-states screen, panel 102)"
    simctl FrontCscReader device 0 card remove >/dev/null 2>&1 || true
    return
  fi
  if choose 102 2 1001 && choose 1001 412 1001 && choose 1001 531 1001 && choose 1001 691 1002; then
    for ((i = 0; i < 300; i++)); do
      if device bnr.sock calls 2>/dev/null | grep -a -q "bnr_Reset" &&
        payloads | grep -a -q -F '<Label ID="Title" CaptionID="75" /><Label ID="Msg" CaptionID="2" />'; then
        reset=yes
        break
      fi
      sleep 0.1
    done
    key_for_panel ESC 1001 || true
  fi
  key_for_panel ESC 1001 && key_for_panel ESC 1001 && key_for_panel ESC 102 || true
  rm -rf "$root/X/UD"
  mkdir -p "$root/Exchange/Upload"
  if [ -z "$(find "$root/Exchange/Upload" -maxdepth 1 -type f -print -quit)" ]; then
    waiting=$(find "$root/Data/Log_archive" -maxdepth 1 -type f -name 'A0001D.*' 2>/dev/null | sort -V | tail -n 1)
    [ -z "$waiting" ] || cp -f "$waiting" "$root/Exchange/Upload/"
  fi
  ends=$(trace_count Application "CopyFilesFormFolder End")
  if choose 102 3 1001 && choose 1001 422 1004; then
    listed=$(last_panel 1004 | grep -a -o 'X:' | head -n 1 || true)
    key_in 1
    if wait_trace Application "CopyFilesFormFolder End" "$ends"; then
      copied=$(find "$root/X/UD" -maxdepth 1 -type f -printf '%f ' 2>/dev/null || true)
      copied=${copied:-none}
    fi
    key_for_panel ESC 1001 || true
  fi
  key_for_panel ESC 102 || true
  # The machine as it was: the file put back goes again.
  if [ -n "$waiting" ]; then
    rm -f "$root/Exchange/Upload/$(basename "$waiting")"
    waiting=" (put back from Data/Log_archive: $(basename "$waiting"))"
  fi
  if ! walk_leave; then
    missed "recycler reset and export" "no end of the intervention or no first selection after the leave"
  elif [ "$reset" != yes ]; then
    missed "recycler reset and export" "the recycler's reset (531, 691) did not reach the stand-in (bnr_Reset) or showed no done status"
  elif [ -z "$listed" ] || [ -z "$copied" ] || [ "$copied" = none ]; then
    missed "recycler reset and export" "the transaction export (3, 422) listed no drive X: or did not copy"
  else
    produced "recycler reset and export" "agent $demo_agent_id at the peer: 2, 412, 531 and 691 reset the banknote recycler (\"bnr_Reset\" at bnr.sock's calls; the command screen of caption 75 shows done, message 2); 3 and 422 list drive $listed (KIV_REMOVABLE_DRIVES=X, panel 1004), drive 1 copies ..\\Exchange\\Upload${waiting} to $root/X/UD: ${copied% }; the leave ends the intervention"
  fi
}

# Only with the agent's ticket of the agent intervention's actions.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/../agent-ticket.py" ]; then
  demo_actions+=(recycler_reset_export)
fi
