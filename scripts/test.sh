#!/usr/bin/env bash
# Installs what is missing, builds, runs every test; then builds the programs with AddressSanitizer
# and runs kiv once through its console close under the leak check, and the receivers of the card
# link, the coin module, the bill dispenser and the boards on random input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
bash scripts/build.sh -DKIV_WERROR=ON "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 300

asan_dir=${BUILD_DIR:-build}-asan
BUILD_DIR=$asan_dir BUILD_TARGETS="test_Appli test_rororoduz_fidcard test_rororoduz_esm2500 test_rororoduz_bna_f56 test_rororoduz_tagcontrol" \
    bash scripts/build.sh -DKIV_WERROR=ON -DKIV_SANITIZE=address "$@"
ctest --test-dir "$asan_dir" --output-on-failure --timeout 300 \
    -R '^(KivProgramTest\.ConsoleCloseLeavesNoLeakAndNoUseAfterFree|(CardLinkTest|CoinModuleReceiver|F56LineFault|BoardReceiver)\.ReceiverTakesAnyInput)$'
