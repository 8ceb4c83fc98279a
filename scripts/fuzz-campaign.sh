#!/usr/bin/env bash
# Runs the libFuzzer targets of build-fuzz/ (made by: scripts/build.sh --fuzz)
# over their seed corpora, a few at a time, and prints one line per target:
# minutes, executions, coverage at the end and the inputs that failed.
# Not part of CI.
#
#   scripts/fuzz-campaign.sh [-m minutes] [-p parallel] [-o outdir] [target...]
#   scripts/fuzz-campaign.sh -s [-o outdir]   (the table only)
#
# Defaults: 60 minutes per target, 4 targets at a time (one job and one
# worker each, so the machine keeps cores for others), every target.
# Each target works in OUTDIR/<target>/: corpus/ holds the inputs it found
# (the seeds in the source tree are only read), fuzz-0.log its log, and
# crash-*, leak-*, timeout-* and oom-* the failing inputs (a new campaign
# into the same folder goes on from that corpus). Copy a failing
# input into the target's seed folder once it is fixed: the replay test of
# the normal build then runs it on every build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=60
parallel=4
out=$root/build-fuzz/campaign
only_summary=0
while getopts "m:p:o:s" opt; do
  case $opt in
    s) only_summary=1 ;;
    m) minutes=$OPTARG ;;
    p) parallel=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
bin=${ZEV_FUZZ_BIN:-$root/build-fuzz/fuzz}  # ZEV_FUZZ_BIN: binaries copied elsewhere
[ -d "$bin" ] || { echo "no $bin: run scripts/build.sh --fuzz first" >&2; exit 1; }

# target  seed folders (relative to the source tree; "@" = the build tree)
targets="
store_open_fuzzer      fuzz/store/seeds
store_repair_fuzzer    fuzz/store/seeds
records_fuzzer         fuzz/records/seeds
entry_fuzzer           fuzz/entries/seeds
lh5_decode_fuzzer      fuzz/lh5/seeds/decode
lh5_roundtrip_fuzzer   fuzz/lh5/seeds/roundtrip
metafile_open_fuzzer   fuzz/metafile/seeds
gdi_play_fuzzer        fuzz/gdi/seeds
mycomp_fuzz            fuzz/plugins/seeds/mycomp
zevsave_fuzz           fuzz/plugins/seeds/zevsave
support_ini_fuzz       fuzz/support/seeds/ini
support_text_fuzz      fuzz/support/seeds/text
fuzz_zevimg_own_bmp    fuzz/zevimg-own/seeds/bmp
fuzz_zevimg_own_pcx    fuzz/zevimg-own/seeds/pcx
fuzz_zevimg_own_tga    fuzz/zevimg-own/seeds/tga
fuzz_zevimg_own_misc   fuzz/zevimg-own/seeds/misc
zevimg_jpeg_fuzz       @fuzz/zevimg/seeds/jpeg,fuzz/zevimg/seeds/jpeg
zevimg_tiff_fuzz       @fuzz/zevimg/seeds/tiff,fuzz/zevimg/seeds/tiff
zevimg_gif_fuzz        @fuzz/zevimg/seeds/gif,fuzz/zevimg/seeds/gif
zevimg_pngwebp_fuzz    @fuzz/zevimg/seeds/pngwebp,fuzz/zevimg/seeds/pngwebp
picture_ops_fuzzer     fuzz/picture-ops/seeds
mci_command_fuzz       fuzz/mci/seeds/command
mci_wave_fuzz          fuzz/mci/seeds/wave
filters_kind_fuzzer    fuzz/filters/seeds/kind
filters_hpgl_fuzzer    fuzz/filters/seeds/hpgl
filters_wpg_fuzzer     fuzz/filters/seeds/wpg
"

seedsOf() {
  local list=$1 dirs=() d
  IFS=, read -ra parts <<<"$list"
  for d in "${parts[@]}"; do
    case $d in
      @*) d=$root/build-fuzz/${d#@} ;;
      *) d=$root/$d ;;
    esac
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "${dirs[@]}"
}

runOne() {
  local name=$1 seeds=$2 dir=$out/$1
  mkdir -p "$dir/corpus"
  # A second campaign into the same folder goes on from the corpus found so
  # far; the earlier log is kept under the time it was moved.
  [ -f "$dir/fuzz-0.log" ] && mv "$dir/fuzz-0.log" "$dir/fuzz-0.$(date -u +%Y%m%dT%H%M%S).log"
  local supp=""
  case $name in
    gdi_play_fuzzer|filters_hpgl_fuzzer|filters_wpg_fuzzer) supp=suppressions=$root/fuzz/gdi/lsan.supp ;;
    metafile_open_fuzzer) supp=suppressions=$root/fuzz/metafile/lsan.supp ;;
  esac
  # shellcheck disable=SC2046
  (cd "$dir" &&
   ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 LSAN_OPTIONS=$supp \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
   "$bin/$name" -jobs=1 -workers=1 -max_total_time=$((minutes * 60)) -timeout=30 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" \
     corpus $(seedsOf "$seeds") >"$dir/run.log" 2>&1 || true)
}

# One line per target over every campaign run into OUTDIR: minutes (from
# each run's executions and rate), executions, coverage and features at the
# end of the latest run, and the failing inputs kept.
summary() {
  printf '%-24s %7s %12s %7s %8s  %s\n' target minutes execs cov ft findings
  local name seeds dir totals cov ft found
  while read -r name seeds; do
    [ -n "$name" ] || continue
    dir=$out/$name
    [ -f "$dir/fuzz-0.log" ] || continue
    totals=$(cat "$dir"/fuzz-0*.log | awk '
      /^stat::number_of_executed_units:/ { units = $2 }
      /^stat::average_exec_per_sec:/ { if ($2 > 0) secs += units / $2; execs += units; units = 0 }
      END { printf "%.0f %d", secs / 60, execs }')
    cov=$(grep -o 'cov: [0-9]*' "$dir/fuzz-0.log" | tail -1 | awk '{print $2}' || true)
    ft=$(grep -o 'ft: [0-9]*' "$dir/fuzz-0.log" | tail -1 | awk '{print $2}' || true)
    found=$(cd "$dir" && ls -1 crash-* leak-* timeout-* oom-* slow-unit-* 2>/dev/null | tr '\n' ' ' || true)
    printf '%-24s %7s %12s %7s %8s  %s\n' "$name" ${totals:-? ?} "${cov:-?}" "${ft:-?}" "${found:-none}"
  done <<<"$targets"
}

if [ "$only_summary" = 1 ]; then
  summary
  exit 0
fi

wanted=("$@")
jobs_list=()
while read -r name seeds; do
  [ -n "$name" ] || continue
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " =~ " $name " ]]; then
    continue
  fi
  [ -x "$bin/$name" ] || { echo "skipping $name: not built" >&2; continue; }
  jobs_list+=("$name $seeds")
done <<<"$targets"

mkdir -p "$out"
for entry in "${jobs_list[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  read -r name seeds <<<"$entry"
  echo "$(date -u +%H:%M:%S) start $name"
  runOne "$name" "$seeds" &
done
wait
summary | tee "$out/summary.txt"
