#!/usr/bin/env bash
# Builds the project and runs its main program.
#   scripts/run.sh              run the program (demo catalog when only the command-line tool exists)
#   scripts/run.sh ARGS...      pass ARGS to the command-line tool
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The build shows its steps and progress (the first build takes minutes).
bash scripts/build.sh
echo "==> Installing into build/install/" >&2
cmake --install build >/dev/null
bin="$root/build/install/bin"

if [ $# -eq 0 ] && [ -x "$bin/zevload" ] && [ -x "$bin/zevpix" ]; then
  echo "==> Starting Zevpix" >&2
  exec "$bin/zevload"
fi
if [ $# -gt 0 ]; then
  exec "$bin/zevpix-cli" "$@"
fi
# Demo of the command-line tool: a fresh catalog in the per-user data directory.
data="${XDG_DATA_HOME:-$HOME/.local/share}/zevpix"
mkdir -p "$data"
db="$data/demo.bif"
rm -f "$db"
"$bin/zevpix-cli" new "$db"
"$bin/zevpix-cli" list "$db"
"$bin/zevpix-cli" check "$db"
