#!/usr/bin/env bash
# Runs scripts/demo.sh twice on one temporary installation with the programs of the build folder.
# Usage: two-runs.sh <project folder> <build folder>
set -euo pipefail
project=$1
export BUILD_DIR=$2
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
root=$place/out
actions=$(bash -c "source '$project/scripts/demo/actions.sh'; demo_action_count")

for run in 1 2; do
  status=0
  output=$(bash "$project/scripts/demo.sh" --no-build --seconds 2 "$root" 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    echo "$output"
    echo "FAILED: demo run $run ended with $status"
    exit 1
  fi
  seen=$(grep -c -E "^    ok +" <<<"$output" || true)
  if ! grep -q "operating mode reached after" <<<"$output" || [ "$seen" != "$actions" ]; then
    echo "$output"
    echo "FAILED: demo run $run: $seen of $actions actions seen"
    exit 1
  fi
  # The equipment information file, with the simulated servitude driver's version.
  if ! grep -q -F "[1.00][Servitude driver]" <<<"$output"; then
    echo "$output"
    echo "FAILED: demo run $run shows no equipment information file with the driver versions"
    exit 1
  fi
  # This run's Mode.txt holds its own start-up once: the previous run's was set aside.
  done_lines=$(iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/Mode.txt" | grep -a -c "INITIALIZATION DONE" || true)
  if [ "$done_lines" != 1 ]; then
    echo "FAILED: demo run $run: Mode.txt reports $done_lines start-ups"
    exit 1
  fi
  # The sample settings give every register a sale books its rule; a normal sale's lines are no errors.
  unknown=$(iconv -f UTF-16 -t UTF-8 "$root/D/KIV/log/FinancialCounter.txt" 2>/dev/null | grep -a -c "UNKNOWN AR" || true)
  if [ "$unknown" != 0 ] || grep -q "The Select Total Price" <<<"$output"; then
    echo "$output"
    echo "FAILED: demo run $run: $unknown bookings of registers without a rule, or a sale's price among the errors"
    exit 1
  fi
  echo "demo run $run: operating mode reached, $seen of $actions actions seen"
done
