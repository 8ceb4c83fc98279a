#!/usr/bin/env bash
# Installs the built tree into a scratch root and runs the installed programs
# from there: `cmake --install` with DESTDIR, and (with --deb) the Debian
# package made by CPack, unpacked with dpkg -x.
#   install_test.sh BUILD_DIR SCRATCH_DIR [--deb]
set -euo pipefail
build=$1
scratch=$2
with_deb=${3:-}
rm -rf "$scratch"
mkdir -p "$scratch"
# The installed programs work in folders of this test's own, so that other
# tests running meanwhile share nothing with them.
mkdir -m 700 "$scratch/scratch" "$scratch/config" "$scratch/runtime" "$scratch/state"
export ZEVPIX_SCRATCH_DIR="$scratch/scratch" ZEVPIX_STATE_DIR="$scratch/state" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the installed programs under the root `root` (prefix /usr).
check_root() {
  local root=$1 what=$2
  local prefix="$root/usr"
  for f in bin/zevpix bin/zevload bin/zevpix-cli \
           lib/zevpix/libzevimg1.so lib/zevpix/libtaskthreads.so \
           share/applications/zevpix.desktop share/mime/packages/zevpix.xml \
           share/icons/hicolor/scalable/apps/zevpix.svg; do
    [ -e "$prefix/$f" ] || fail "$what: $f is not installed"
  done
  # The programs find their libraries in the installed tree, not the build.
  local unresolved
  unresolved=$(ldd "$prefix/bin/zevpix" "$prefix/bin/zevpix-cli" | grep -E "not found|=> $build/(lib|bin)/" || true)
  [ -z "$unresolved" ] || fail "$what: libraries resolved outside the installed tree: $unresolved"
  xmllint --noout "$prefix/share/mime/packages/zevpix.xml" || fail "$what: MIME type file is not valid XML"
  grep -q '^MimeType=application/x-zevpix-database;' "$prefix/share/applications/zevpix.desktop" ||
    fail "$what: the desktop entry names no database type"
  grep -q '^Exec=zevload %f' "$prefix/share/applications/zevpix.desktop" ||
    fail "$what: the desktop entry does not pass the file on"

  local db="$scratch/$what.BIF"
  "$prefix/bin/zevpix-cli" new "$db" >/dev/null || fail "$what: zevpix-cli new failed"
  "$prefix/bin/zevpix-cli" check "$db" >/dev/null || fail "$what: zevpix-cli check failed"
  "$prefix/bin/zevpix-cli" list "$db" >/dev/null || fail "$what: zevpix-cli list failed"
  local version
  version=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/zevpix" --version) || fail "$what: zevpix --version failed"
  [ "$version" = "Zevpix 2.1" ] || fail "$what: zevpix --version printed '$version'"
  echo "$what: installed and ran"
}

DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /usr >/dev/null
check_root "$scratch/destdir" destdir

if [ "$with_deb" = "--deb" ]; then
  (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
  deb=$(ls "$scratch"/package/*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || fail "cpack made no .deb"
  # Read whole before it is searched: `grep -q` leaving a pipe early would
  # end dpkg-deb with SIGPIPE, which pipefail counts as a failure.
  info=$(dpkg-deb --info "$deb") || fail "dpkg-deb cannot read $deb"
  grep -q "Package: zevpix" <<<"$info" || fail "the package is not named zevpix"
  dpkg-deb -x "$deb" "$scratch/deb"
  check_root "$scratch/deb" deb
fi
