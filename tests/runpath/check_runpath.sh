#!/usr/bin/env bash
# Checks the library search paths of everything the build made, and of the
# same files installed, then tries the attack they guard against: libraries
# planted in the working directory under the names of real dependencies
# must never be loaded.
#   check_runpath.sh BUILD_DIR CLI PLANTED_LIBRARY
set -uo pipefail
build=$1 cli=$2 planted=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every ELF program and shared object under $1 whose RUNPATH or RPATH has an
# element that is empty, ".", or relative without $ORIGIN.
scan() {
  local root=$1 checked=0 f paths element
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    readelf -h "$f" 2>/dev/null | grep -Eq 'Type:[[:space:]]+(EXEC|DYN)' || continue
    checked=$((checked + 1))
    while IFS= read -r paths; do
      # Each element on its own line; a trailing ":" is an empty element too.
      while IFS= read -r element; do
        case $element in
          /*|'$ORIGIN'|'$ORIGIN/'*|'${ORIGIN}'|'${ORIGIN}/'*) ;;
          *) fail "$f: search path [$paths] has the element '$element'" ;;
        esac
      done < <(printf "%s\n" "$paths" | tr ":" "\n")
    done < <(readelf -d "$f" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  done < <(find "$root" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) \
             -not -path '*/CMakeFiles/*' -not -path '*/test-dirs/*' -print0)
  echo "$root: $checked ELF files checked"
  [ "$checked" -gt 0 ] || fail "$root: no ELF files found"
}

scan "$build"
if cmake --install "$build" --prefix "$work/install" >"$work/install.log" 2>&1; then
  scan "$work/install"
else
  cat "$work/install.log"
  fail "cmake --install failed"
fi

# The planted libraries: a constructor that leaves a mark when it runs. A
# program that loaded one either leaves the mark or fails to start.
mkdir "$work/cwd"
for name in libgif.so.7 libjpeg.so.62 libtiff.so.6 libpng16.so.16 libwebp.so.7 libz.so.1 \
            libQt6Core.so.6 libQt6Gui.so.6 libstdc++.so.6 libgcc_s.so.1 libm.so.6 libc.so.6 \
            libzevhost.so libzevimg1.so liblh5pack.so libtaskthreads.so; do
  cp "$planted" "$work/cwd/$name"
done
export ZEV_PLANTED_MARK=$work/mark ZEVPIX_SCRATCH_DIR=$work/scratch ZEVPIX_STATE_DIR=$work/state
for args in "--help" "new planted.BIF" "list planted.BIF"; do
  # shellcheck disable=SC2086
  (cd "$work/cwd" && "$cli" $args >"$work/out.log" 2>&1) || { cat "$work/out.log"; fail "zevpix-cli $args did not run"; }
  [ -e "$work/mark" ] && { fail "zevpix-cli $args loaded a library from the working directory"; rm -f "$work/mark"; }
done

[ "$failures" -eq 0 ] && echo "search paths sound"
exit $((failures > 0))
