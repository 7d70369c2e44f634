# The add-value sale, end to end on the simulators.

# The balance of the card on the add-value reader's simulator (record offset 34, 4 bytes, little-endian).
addvalue_card_balance() {
  local hex
  hex=$(simctl AddValueCscReader device 0 card show 2>/dev/null | sed 's/^OK //') || hex=""
  [ ${#hex} -ge 76 ] || { echo "?"; return; }
  echo $((16#${hex:74:2}${hex:72:2}${hex:70:2}${hex:68:2}))
}

# How many receipts the add-value device printed in this run of its simulator.
addvalue_receipt_count() {
  local count
  count=$(grep -a -c "PrintReceiptLines" "$root/Run/sim-AddValueCscReader.calls" 2>/dev/null) || true
  echo "${count:-0}"
}

# A card record (585 bytes, in hexadecimal): profile 6, expiry 2028-12-31, balance 700, and a report
# block holding the card identifier and the date and time of the operation.
addvalue_ascii() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'; }
addvalue_sale_card() {
  printf '%s' "$(printf '%026d' 0)06$(printf '%02d' 0)$(addvalue_ascii 20281231)$(printf '%022d' 0)BC020000"
  printf '%s' "$(printf '%0340d' 0)$(addvalue_ascii CARD0000000000000123)$(printf '%0136d' 0)$(addvalue_ascii "$(date +%Y%m%d)")$(addvalue_ascii "$(date +%H%M%S)")"
  printf '%s' "$(printf '%0550d' 0)"
}

# A passenger adds value to a card of profile 6 holding 700 (the maximum is 999, so the acceptance
# opens for 2990): the card screen, two notes of 10 (1000 hundredths each) at the recycler, the
# add-value action on the peer. The card then holds 720, the result screen reaches the peer, the
# receipt lines the add-value device, and the sale's usage-data file is written, archived and moved to
# the upload folder for the central system.
action_addvalue_sale() {
  local idle screens results receipts archived card before after paid receipt name where i
  idle=$(payload_count "$first_selection_status")
  screens=$(payload_count '"remainingAmount":')
  results=$(payload_count '"currentAmount":')
  receipts=$(addvalue_receipt_count)
  archived=$(ls "$root/Data/Log_archive/STUD" 2>/dev/null | sort || true)
  card=$(addvalue_sale_card)
  if ! choose_add_value; then
    missed "add-value sale" "the sale never waited for a card after the add-value choice (Application.txt)"
    return
  fi
  if ! simctl AddValueCscReader device 0 card place "$card" >/dev/null 2>&1 ||
    ! wait_payload '"remainingAmount":' "$screens" 60; then
    missed "add-value sale" "no card screen at the peer for the card placed on the add-value reader"
    return
  fi
  before=$(addvalue_card_balance)
  paid=$(payload_count '"amountInserted":20}')
  device bnr.sock note 1000 >/dev/null 2>&1 || true
  device bnr.sock note 1000 >/dev/null 2>&1 || true
  if ! wait_payload '"amountInserted":20}' "$paid" 60; then
    missed "add-value sale" "the peer did not show the two notes paid: $(payloads | grep -a -o '{"remainBalance[^}]*}' | tail -n 1)"
    cancel_answer >/dev/null 2>&1 || true
    wait_payload "$first_selection_status" "$idle" 60 || true
    return
  fi
  device mmi.sock send '<S><Panel ID="5"><Panel ID="AddValue"><Button ID="ConfirmButton"/></Panel></Panel></S>' \
    >/dev/null 2>&1 || true
  if ! wait_payload '"currentAmount":' "$results" 60; then
    missed "add-value sale" "no result screen at the peer after the add-value action"
    return
  fi
  after=$(addvalue_card_balance)
  for ((i = 0; i < 300; i++)); do
    [ "$(addvalue_receipt_count)" -gt "$receipts" ] && break
    sleep 0.1
  done
  # The receipt's lines, label and value alternately: "label: value" on one line.
  receipt=$(grep -a "PrintReceiptLines" "$root/Run/sim-AddValueCscReader.calls" 2>/dev/null | tail -n 1 |
    sed 's/^.*PrintReceiptLines [0-9]*|//' | awk -F'|' '{ out = $1; for (i = 2; i < NF; i += 2) out = out "; " $i ": " $(i + 1); print out }')
  # The usage-data file this sale added to the archive.
  name=$(comm -13 <(echo "$archived") <(ls "$root/Data/Log_archive/STUD" 2>/dev/null | sort) | grep . | tail -n 1 || true)
  where=""
  [ -n "$name" ] && [ -f "$root/Exchange/STUDUpload/$name" ] && where="waiting in Exchange/STUDUpload"
  [ -n "$name" ] && [ -f "$root/Central/FTP/STUD/$name" ] && where="uploaded to the central FTP folder STUD"
  if ! wait_payload "$first_selection_status" "$idle" 60; then
    missed "add-value sale" "card $before -> $after, but no first selection after the result screen"
  elif ! [[ "$before" =~ ^[0-9]+$ ]] || [ "$after" != $((before + 20)) ] || [ -z "$receipt" ] || [ -z "$name" ]; then
    missed "add-value sale" "card balance $before -> $after; receipt: ${receipt:-none}; usage-data file: ${name:-none}"
  else
    produced "add-value sale" "card of profile 6, two notes of 10: balance before $before, after $after; result screen $(payloads | grep -a -o '{"originalBalance[^}]*}' | tail -n 1); receipt: $receipt; usage-data file $name (archived in Data/Log_archive/STUD, ${where:-announced to the central system})"
  fi
}
demo_actions+=(addvalue_sale)
