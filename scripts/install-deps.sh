#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; skips what is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libomniorb4-dev omniidl omniorb-nameserver
  libtinyxml-dev libcjson-dev libminizip-dev zlib1g-dev
  libtirpc-dev libssl-dev libcurl4-openssl-dev libasound2-dev
  python3 python3-pyftpdlib curl chrony unzip libspdlog-dev clang-format lld
  # The C library's symbols: the thread sanitizer's suppressions (scripts/tsan.supp) name its functions.
  libc6-dbg
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  # chrony's clock service must never start here: the tests run chronyd themselves, with -x.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod +x /usr/sbin/policy-rc.d
    guard=yes
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" || { [ -z "$guard" ] || $sudo rm -f /usr/sbin/policy-rc.d; exit 1; }
  [ -z "$guard" ] || $sudo rm -f /usr/sbin/policy-rc.d
fi
# Nor left enabled or running when another way started it.
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled chrony >/dev/null 2>&1; then
  ${sudo:-} systemctl disable --now chrony >/dev/null 2>&1 || true
fi
