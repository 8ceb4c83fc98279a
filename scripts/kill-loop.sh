#!/usr/bin/env bash
# SIGKILL trials against zevpix-cli (run by hand, outside CI):
#   scripts/kill-loop.sh [-n TRIALS] [-b BUILD_DIR] [-s SEED] [-k]
# Each trial starts one command on a small database -- import of a few
# pictures, delete, note (saving an edited note) or compact -- and kills it at
# a random instant (or lets it finish). The next open must then find the
# database sound (no damaged index, no repair), holding every entry whose
# store completed and none whose delete completed, with each note as its last
# completed save left it, no journal or compaction copy left beside it, and
# nothing of the killed command left in the scratch directory.
# -k keeps the work directory. Exit status 0 when no trial failed.
set -uo pipefail

trials=1000 build="" seed=$$ keep=0
while getopts "n:b:s:k" opt; do
  case $opt in
    n) trials=$OPTARG ;;
    b) build=$OPTARG ;;
    s) seed=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,11p' "$0"; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${build:-$root/build}/bin/zevpix-cli
[ -x "$cli" ] || { echo "kill-loop: no $cli (build first, or give -b)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "kill-loop: python3 is needed to make the pictures" >&2; exit 2; }
RANDOM=$seed

work=$(mktemp -d "${TMPDIR:-/tmp}/zev-kill-loop.XXXXXX")
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
db=$work/db/kill.BIF
mkdir -p "$work/db" "$work/pics"
mkfifo "$work/never"
export ZEVPIX_SCRATCH_DIR=$work/scratch ZEVPIX_STATE_DIR=$work/state
mkdir -p "$ZEVPIX_SCRATCH_DIR" "$ZEVPIX_STATE_DIR"

# 40 small 24-bit pictures, each different.
python3 - "$work/pics" <<'EOF'
import struct, sys
for n in range(40):
    w, h = 16 + n % 7, 12 + n % 5
    row = (w * 3 + 3) & ~3
    pixels = b"".join(bytes((x * 13 + n * 7) % 256 for x in range(w * 3)) + b"\0" * (row - w * 3) for y in range(h))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    open(f"{sys.argv[1]}/P{n:02d}.bmp", "wb").write(head + info + pixels)
EOF
"$cli" new "$db" >/dev/null || exit 2

# How long each command takes here (ms): the kill instants are spread over
# that time and a little past it, so that most land inside a command.
declare -A span=()
ms() { echo $(( $(date +%s%N) / 1000000 )); }
cp "$db" "$work/calibrate.BIF"
for c in import note delete compact; do
  t0=$(ms)
  case $c in
    import) "$cli" import "$work/calibrate.BIF" "$work/pics/P00.bmp" "$work/pics/P01.bmp" >/dev/null 2>&1 ;;
    note) "$cli" note "$work/calibrate.BIF" P00.bmp calibrating >/dev/null 2>&1 ;;
    delete) "$cli" delete "$work/calibrate.BIF" P00.bmp >/dev/null 2>&1 ;;
    compact) "$cli" compact "$work/calibrate.BIF" >/dev/null 2>&1 ;;
  esac
  span[$c]=$(( $(ms) - t0 + 5 ))
done
rm -f "$work/calibrate.BIF"
echo "kill-loop: command times (ms, +5): import ${span[import]}, note ${span[note]}, delete ${span[delete]}, compact ${span[compact]}" >&2

declare -A have=()   # key -> its note as last completed ("" none)
declare -A fails=() counts=()
failed=0 killed=0 rolled=0
note() { printf 'trial %d (%s): %s\n' "$1" "$2" "$3" >&2; }

for ((t = 1; t <= trials; t++)); do
  keys=("${!have[@]}")
  op=$((RANDOM % 4))
  ((${#keys[@]} < 3)) && op=0
  ((${#keys[@]} >= 36 && op == 0)) && op=1
  args=() target="" text=""
  case $op in
    0) name=import
       picks=()
       for ((i = 0; i < 1 + RANDOM % 4; i++)); do
         k=$(printf 'P%02d.bmp' $((RANDOM % 40)))
         [ -z "${have[$k]+x}" ] && [[ " ${picks[*]} " != *" $k "* ]] && picks+=("$k")
       done
       ((${#picks[@]} == 0)) && { ((t--)); continue; }
       args=(import "$db")
       for k in "${picks[@]}"; do args+=("$work/pics/$k"); done ;;
    1) name=delete; target=${keys[RANDOM % ${#keys[@]}]}; args=(delete "$db" "$target") ;;
    2) name=note; target=${keys[RANDOM % ${#keys[@]}]}; text="note-$t-$RANDOM"; args=(note "$db" "$target" "$text") ;;
    3) name=compact; args=(compact "$db") ;;
  esac
  counts[$name]=$((${counts[$name]:-0} + 1))

  "$cli" "${args[@]}" >"$work/out" 2>"$work/err" &
  pid=$!
  # The first quarter is the tool starting up; some trials let it finish.
  delay=$((${span[$name]} / 4 + RANDOM % (${span[$name]} * 3 / 4)))
  # (read's timeout waits without starting a process, unlike sleep)
  read -rt "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))" <>"$work/never" || :
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  rc=$?
  done_=0
  if ((rc == 137)); then ((killed++)); elif ((rc == 0)); then done_=1; fi

  bad=""
  # The next open: listing must succeed without a repair.
  if ! "$cli" list "$db" >"$work/list" 2>"$work/list.err"; then
    bad="list failed: $(tr '\n' ' ' <"$work/list.err")"
  elif grep -qiE "damaged|rebuilt|repaired|recovered" "$work/list.err"; then
    bad="the open reported damage: $(tr '\n' ' ' <"$work/list.err")"
  fi
  grep -q "rolled back" "$work/list.err" && ((rolled++))
  left=$(find "$work/db" -mindepth 1 ! -name kill.BIF | tr '\n' ' ')
  [ -n "$left" ] && bad="${bad:+$bad; }left beside the database: $left"
  # The killed command's scratch files went at the next command's start.
  left=$(find "$ZEVPIX_SCRATCH_DIR" -mindepth 1 ! -name .lock | tr '\n' ' ')
  [ -n "$left" ] && bad="${bad:+$bad; }left in the scratch directory: $left"
  declare -A now=()
  while IFS=$'\t' read -r key rest; do
    [ -n "$rest" ] && now[$key]=1
  done <"$work/list"

  # Entries: committed ones kept, deleted ones not back, new ones only from
  # the command just run.
  for k in "${!have[@]}"; do
    if [ -z "${now[$k]+x}" ] && ! { [ "$name" = delete ] && [ "$k" = "$target" ]; }; then
      bad="${bad:+$bad; }lost $k"
    fi
  done
  for k in "${!now[@]}"; do
    if [ -z "${have[$k]+x}" ]; then
      [ "$name" = import ] && [[ " ${picks[*]} " == *" $k "* ]] || bad="${bad:+$bad; }resurrected or unknown $k"
    fi
  done
  if ((done_)); then
    case $name in
      import) for k in "${picks[@]}"; do [ -n "${now[$k]+x}" ] || bad="${bad:+$bad; }reported stored but missing $k"; done ;;
      delete) [ -z "${now[$target]+x}" ] || bad="${bad:+$bad; }reported deleted but present $target" ;;
    esac
  fi
  # Notes: the one just saved is the old or (when it finished) the new one;
  # others unchanged.
  if [ "$name" = note ] && [ -n "${now[$target]+x}" ]; then
    if "$cli" search "$db" "$text" --case 2>/dev/null | grep "^$target	note" >/dev/null; then
      have[$target]=$text
    elif ((done_)); then
      bad="${bad:+$bad; }reported saved but the note of $target is not the new one"
    fi
  fi
  for k in "${!have[@]}"; do
    [ -n "${now[$k]+x}" ] || { unset "have[$k]"; continue; }
    n=${have[$k]}
    if [ -n "$n" ] && ((t % 10 == 0)); then
      "$cli" search "$db" "$n" --case 2>/dev/null | grep "^$k	note" >/dev/null || bad="${bad:+$bad; }note of $k lost"
    fi
  done
  for k in "${!now[@]}"; do [ -n "${have[$k]+x}" ] || have[$k]=""; done
  unset now
  if ((t % 25 == 0)) && ! "$cli" check "$db" >/dev/null 2>"$work/check.err"; then
    bad="${bad:+$bad; }check failed: $(tr '\n' ' ' <"$work/check.err")"
  fi
  if [ -n "$bad" ]; then
    ((failed++))
    fails[$name]=$((${fails[$name]:-0} + 1))
    note $t "$name, exit $rc" "$bad"
  fi
done

printf '\n%-10s %8s %8s\n' command trials failures
for c in import delete note compact; do
  printf '%-10s %8d %8d\n' $c "${counts[$c]:-0}" "${fails[$c]:-0}"
done
printf '%-10s %8d %8d\n' all "$trials" "$failed"
printf '%d commands killed before they finished; %d next opens rolled back an interrupted change (seed %d)\n' \
  "$killed" "$rolled" "$seed"
((failed == 0))
