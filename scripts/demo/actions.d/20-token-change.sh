# A token paid above its price, delivered, and its change paid by the coin module.

# A passenger buys a token to station 4 (20) with a coin of 10 and a note of 20 (200 hundredths):
# the peer follows the paid amount, the token is ejected, the coin module pays the change of 10 from
# its hopper of coins of 10, and the end screen shows paid and change; the first selection returns.
action_token_change() {
  local idle lines before ended end paid
  idle=$(payload_count "$first_selection_status")
  lines=$(payload_lines)
  before=$(coin_counts)
  ended=$(payload_count '"ChangeAmount":"1.0"')
  paid=$(payload_count '"Paid_Show":3')
  if ! choose_station_four || ! insert_coin 1; then
    missed "token change" "no paid amount at the peer after a coin"
    return
  fi
  device bnr.sock note 200 >/dev/null 2>&1 || true
  if ! wait_payload '"Paid_Show":3' "$paid" 60; then
    missed "token change" "no paid amount of 3 at the peer after the note: $(payloads_since "$lines" | cut -c1-600)"
    return
  fi
  if ! wait_payload '"ChangeAmount":"1.0"' "$ended" 90 || ! wait_payload "$first_selection_status" "$idle" 60; then
    missed "token change" "no end screen with the change, or no first selection after it: $(payloads_since "$lines" | cut -c1-900)"
    return
  fi
  end=$(payloads_since "$lines" | grep -a -o '{"DistributionStatus":1,[^}]*}' | tail -n 1)
  produced "token change" "coin 10 and note 200 for a fare of 20: the peer showed {\"Paid_Show\":1} then {\"Paid_Show\":3} and the end screen $end; coin module before \"$before\", after \"$(coin_counts)\" (one coin of 10 out of hopper 0)"
}

demo_actions+=(token_change)
