#!/usr/bin/env bash
# Installs what is missing, builds, and lays out an installation folder:
#   <root>/bin               programs and libraries
#   <root>/Data/Parameters   sample settings
#   <root>/Data/Context      context files
#   <root>/D/KIV/log         trace folder ("D:\KIV\log\")
#   <root>/D/KIV/Data        backup context folder ("D:\KIV\Data")
# Usage: scripts/demo.sh [root]   (default: demo-root in the project folder)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)
root=$(realpath -m "${1:-$project/demo-root}")

bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null

mkdir -p "$root"/{bin,Data/Parameters,Data/Context,Data/Version,Data/Recycled,D/KIV/log,D/KIV/Data,Registry,Run}
find "${BUILD_DIR:-build}/bin" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so' \) -exec cp -f {} "$root/bin/" \;
cp -rn scripts/demo/Parameters/. "$root/Data/Parameters/" 2>/dev/null || true

echo "Installation laid out in $root"
echo "  programs:  $root/bin"
echo "  settings:  $root/Data/Parameters"
echo "  traces:    $root/D/KIV/log"
if [ -x "$root/bin/kiv" ]; then
  echo "Running the main program (Ctrl-C stops it)..."
  cd "$root/bin" && KIV_ROOT="$root" exec ./kiv
else
  echo "The main program is not built yet; nothing to run."
fi
