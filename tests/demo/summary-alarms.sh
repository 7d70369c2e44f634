#!/usr/bin/env bash
# The demo summary's alarm text of a device line: the names of its component's alarms that are
# set, numbered ones included, each once and comma-separated, or "no alarm set".
# Usage: summary-alarms.sh <project folder>
set -euo pipefail
source "$1/scripts/demo/summary.sh"
names=$'13:20 ALARM_HOPPER_ALMOST_EMPTY0\n13:22 ALARM_HOPPER_ALMOST_EMPTY2\n13:106 ALARM_VAULT_EMPTY0\n13:107 ALARM_VAULT_EMPTY1\n17:2 ALARM_DISPENSOR_OUTOFSERVICE'
failed=0
check() {
  local got
  got=$(component_alarm_text "$1" "$names" "$2")
  if [ "$got" != "$3" ]; then
    echo "FAILED: component $1, active \"${2//$'\n'/ }\": \"$got\", expected \"$3\""
    failed=1
  fi
}
check 13 $'13:106\n13:107\n13:22' "alarms set: ALARM_VAULT_EMPTY0,ALARM_VAULT_EMPTY1,ALARM_HOPPER_ALMOST_EMPTY2"
check 13 "13:107" "alarms set: ALARM_VAULT_EMPTY1"
check 13 $'17:2\n1:13' "no alarm set"
check 17 $'13:107\n17:2' "alarms set: ALARM_DISPENSOR_OUTOFSERVICE"
check 13 "" "no alarm set"
exit "$failed"
