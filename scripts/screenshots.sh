#!/usr/bin/env bash
# Takes the screenshots of the program's windows under Xvfb into
# docs/screenshots/ (PNG pictures of the windows alone and index.md).
#   scripts/screenshots.sh [OUTDIR]
# Builds first with scripts/build.sh; ZEV_SCREENSHOTS_BUILD=<build folder>
# uses a build that already holds zevpix-screenshots instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-docs/screenshots}

if [ -n "${ZEV_SCREENSHOTS_BUILD:-}" ]; then
  build=$ZEV_SCREENSHOTS_BUILD
else
  bash scripts/build.sh
  build=build
fi
tool="$build/bin/zevpix-screenshots"
if [ ! -x "$tool" ]; then
  echo "screenshots: $tool is not built" >&2
  exit 1
fi

# Old pictures go, so a window that is no longer taken does not linger.
mkdir -p "$out"
rm -f "$out"/*.png "$out"/index.md
# A plain X server of our own: no desktop settings of the user's leak in.
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$out"
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"
