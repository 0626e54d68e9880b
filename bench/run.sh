#!/usr/bin/env bash
# Benchmarks, each against a named peer in the same run.
#   run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
. "$(dirname "$0")/common.sh"
corpus="$here/corpus"

bash "$here/make_corpus.sh" "$corpus" "${CORPUS_MB:-400}"

# The duplicate-removal peer sorts under en_US.UTF-8; make that locale if needed.
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
  localedef -i en_US -f UTF-8 en_US.UTF-8 2>/dev/null || echo "note: en_US.UTF-8 could not be made"
fi
find "$corpus" -type f ! -name .complete > "$work/files.txt"
bytes=$(xargs -d '\n' stat -c %s < "$work/files.txt" | awk '{s+=$1} END {print s}')
nfiles=$(wc -l < "$work/files.txt")
echo "== corpus: $nfiles files, $((bytes / 1048576)) MB"

# The same patterns; ripgrep's syntax refuses the escaped slash "\/", which is
# just "/".
web='(https?://|www\.)[-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-zA-Z0-9()]{2,30}\b([-a-zA-Z0-9()@:%_\+.~#?&//=]*)'
mail='[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+'
ftp='ftp://[a-zA-Z0-9.-]+(?:/[a-zA-Z0-9._/?=&+-]*)?'
rg_common=(rg -j1 -a --no-unicode --no-ignore --hidden --no-config --no-messages)

# Warm the page cache once.
"${rg_common[@]}" -F -c zqxjkvbq_absent_literal "$corpus" > /dev/null || true

# The four are run in turn, RUNS rounds, each keeping its best time: a change
# in the machine's speed during the bench (a virtual machine's neighbours, its
# page cache taken back while idle) then meets all four alike.
runs=${RUNS:-3}
one_file() { "$scan" --quiet -j1 --pdf plain --files-from "$work/files.txt"; }
one_mem() { "$scan" --quiet -j1 --pdf plain --memory-stream --files-from "$work/files.txt"; }
one_rg() { "${rg_common[@]}" -o -i -e "$web" -e "$mail" -e "$ftp" "$corpus"; }
# The read floor: the cost of opening and reading every file, as ripgrep
# counting an absent literal, its output going to a file (ripgrep stops early
# when it writes to /dev/null).
one_floor() { "${rg_common[@]}" -c -F zqxjkvbq_absent_literal "$corpus" > "$work/floor.txt"; }
read -r t_file t_mem t_rg t_floor <<< "$(best_interleaved "$runs" one_file one_mem one_rg one_floor)"

n_ours=$("$scan" --quiet -j1 --pdf plain --files-from "$work/files.txt" | tee "$work/findings.txt" | wc -l)
n_rg=$("${rg_common[@]}" -o -i -e "$web" -e "$mail" -e "$ftp" "$corpus" | wc -l)

mbps() { echo "scale=1; $bytes / 1048576 / $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
echo
echo "== scan throughput, one thread, best of $runs rounds in turn (findings: corvexa-scan $n_ours, ripgrep $n_rg)"
printf '%-44s %8s s %8s MB/s\n' "corvexa-scan --files-from (file stream)" "$t_file" "$(mbps "$t_file")"
printf '%-44s %8s s %8s MB/s\n' "corvexa-scan --files-from --memory-stream" "$t_mem" "$(mbps "$t_mem")"
printf '%-44s %8s s %8s MB/s\n' "rg -j1 -o -i -a --no-unicode, 3 patterns" "$t_rg" "$(mbps "$t_rg")"
printf '%-44s %8s s %8s MB/s\n' "rg -j1 -a, absent literal (read floor)" "$t_floor" "$(mbps "$t_floor")"
echo
echo "ripgrep (3 patterns) / corvexa-scan file stream:   $(ratio "$t_rg" "$t_file")x  (target >= 1.5)"
echo "ripgrep (3 patterns) / corvexa-scan memory stream: $(ratio "$t_rg" "$t_mem")x  (target >= 1.5)"
echo "corvexa-scan file stream / read floor:            $(ratio "$t_file" "$t_floor")x  (target <= 1.4)"
echo "corvexa-scan memory stream / read floor:          $(ratio "$t_mem" "$t_floor")x  (target <= 1.4)"
echo "ripgrep (3 patterns) / read floor:                $(ratio "$t_rg" "$t_floor")x  (for comparison)"

# -j 2 against -j 1, paired: the two run one after the other, PAIRS times,
# so that both meet the same load; the median of the pairs' ratios is taken,
# with processor time (user + system) beside wall time. The word JOBS in the
# command stands for -j1 or -j2. ripgrep, the named peer, scales the same way
# on the same files in the same run: what this machine's kernel and caches
# allow two threads (its output goes to a file: to /dev/null it stops early).
paired_threads() {
  local label=$1; shift
  local pairs=${PAIRS:-10} load0 load1 i j a
  local -a walls=() cpus=() cmd
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  for i in $(seq "$pairs"); do
    local w1 c1 w2 c2
    for j in 1 2; do
      cmd=()
      for a in "$@"; do if [ "$a" = JOBS ]; then cmd+=("-j$j"); else cmd+=("$a"); fi; done
      read -r w u s <<< "$(/usr/bin/time -f '%e %U %S' "${cmd[@]}" 2>&1 > "$work/pair_out.txt" | tail -1)"
      if [ "$j" = 1 ]; then w1=$w; c1=$(echo "$u + $s" | bc -l); else w2=$w; c2=$(echo "$u + $s" | bc -l); fi
    done
    walls+=("$(echo "scale=4; $w1 / $w2" | bc -l)")
    cpus+=("$(echo "scale=4; $c2 / $c1" | bc -l)")
    echo "   $label pair $i: -j1 ${w1} s wall ${c1} s cpu, -j2 ${w2} s wall ${c2} s cpu" >> "$work/pairs.txt"
  done
  load1=$(cut -d' ' -f1-3 /proc/loadavg)
  median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
  printf '%-34s -j1/-j2 wall %5.2fx, -j2/-j1 processor time %5.2fx; load %s -> %s\n' \
    "$label" "$(median "${walls[@]}")" "$(median "${cpus[@]}")" "$load0" "$load1"
}
rg_pair=(rg JOBS -a --no-unicode --no-ignore --hidden --no-config --no-messages)
: > "$work/pairs.txt"
echo
echo "== -j 2 against -j 1, ${PAIRS:-10} pairs, medians of the pair ratios ($(nproc) cores; each pair in $work/pairs.txt)"
echo "   (targets: wall >= 1.8x, processor time <= 1.10x; ripgrep is what two threads reach here)"
paired_threads "corvexa-scan file stream" "$scan" --quiet JOBS --pdf plain --files-from "$work/files.txt"
paired_threads "corvexa-scan memory stream" "$scan" --quiet JOBS --pdf plain --memory-stream \
  --files-from "$work/files.txt"
paired_threads "rg 3 patterns (peer)" "${rg_pair[@]}" -o -i -e "$web" -e "$mail" -e "$ftp" "$corpus"
paired_threads "rg absent literal (peer)" "${rg_pair[@]}" -c -F zqxjkvbq_absent_literal "$corpus"
# What two readers that share nothing get here: two corvexa-scan -j1
# processes side by side, one on the odd files of the list and one on the
# even ones, against one process on all of them (the shell's time counts both).
awk 'NR % 2 == 1' "$work/files.txt" > "$work/odd.txt"
awk 'NR % 2 == 0' "$work/files.txt" > "$work/even.txt"
# shellcheck disable=SC2016 # expanded by the inner shell
halves=(bash -c 'scan=$1; shift
  if [ "$1" = -j1 ]; then exec "$scan" --quiet -j1 --pdf plain --files-from "$2"; fi
  "$scan" --quiet -j1 --pdf plain --files-from "$3" & "$scan" --quiet -j1 --pdf plain --files-from "$4"
  wait' halves "$scan" JOBS "$work/files.txt" "$work/odd.txt" "$work/even.txt")
paired_threads "two -j1 processes, odd/even files" "${halves[@]}"

# Peak memory of one line of LINE_MB MiB of one letter with no place to cut:
# it should be held at most once in decoded form (two bytes a letter).
line_mb=${LINE_MB:-1024}
if [ "$line_mb" -gt 0 ]; then
  mkdir -p "$work/line"
  head -c $((line_mb * 1048576)) /dev/zero | tr '\0' a > "$work/line/a.txt"
  echo
  echo "== one line of $line_mb MiB without a place to cut, peak memory (load $(cut -d' ' -f1 /proc/loadavg))"
  for mode in "" --memory-stream; do
    peak=$(/usr/bin/time -f '%M' "$scan" --quiet -j1 $mode -- "$work/line/a.txt" 2>&1 > /dev/null | tail -1)
    printf '%-44s %8s MB, %s MB a MiB of line (held once: about 2; target <= 2.2 for 1 GiB)\n' "corvexa-scan -j1 ${mode:-(file stream)}" \
      "$((peak / 1024))" "$(echo "scale=2; $peak / 1024 / $line_mb" | bc -l)"
  done
  rm -rf "$work/line"
fi

# Every core: -j 2 against -j 1 and against ripgrep with its default threads.
cores=$(nproc)
rg_threads=(rg -a --no-unicode --no-ignore --hidden --no-config --no-messages)
v_j1() { "$scan" --quiet -j1 --files-from "$work/files.txt"; }
v_j2() { "$scan" --quiet -j2 --files-from "$work/files.txt"; }
v_j1m() { "$scan" --quiet -j1 --memory-stream --files-from "$work/files.txt"; }
v_j2m() { "$scan" --quiet -j2 --memory-stream --files-from "$work/files.txt"; }
v_rgmt() { "${rg_threads[@]}" -o -i -e "$web" -e "$mail" -e "$ftp" "$corpus"; }
v_hn() { "$scan" --quiet -j1 -H -n --files-from "$work/files.txt"; }
v_base() { "$BASE_SCAN" --quiet --files-from "$work/files.txt"; }
load=$(cut -d' ' -f1 /proc/loadavg)
read -r t_j1 t_j2 t_j1m t_j2m t_rgmt <<< "$(best_interleaved "$runs" v_j1 v_j2 v_j1m v_j2m v_rgmt)"
# Peak memory (KB) and processor time (user + system seconds) of one run.
usage() { /usr/bin/time -f '%M %U %S' "$@" 2>&1 > /dev/null | tail -1; }
read -r m_j1 u_j1 s_j1 <<< "$(usage "$scan" --quiet -j1 --files-from "$work/files.txt")"
read -r m_j2 u_j2 s_j2 <<< "$(usage "$scan" --quiet -j2 --files-from "$work/files.txt")"
cpu_j1=$(echo "$u_j1 + $s_j1" | bc -l)
cpu_j2=$(echo "$u_j2 + $s_j2" | bc -l)
same=identical
for j in 1 2; do "$scan" --quiet -j$j --files-from "$work/files.txt" > "$work/j$j.txt"; done
cmp -s "$work/j1.txt" "$work/j2.txt" || same=DIFFERENT
echo
echo "== every core ($cores here, load average $load at the start), best of $runs, run in turn"
echo "   -j 2 output $same to -j 1"
printf '%-44s %8s s %8s MB/s\n' "corvexa-scan -j1 (file stream)" "$t_j1" "$(mbps "$t_j1")"
printf '%-44s %8s s %8s MB/s\n' "corvexa-scan -j2 (file stream)" "$t_j2" "$(mbps "$t_j2")"
printf '%-44s %8s s %8s MB/s\n' "corvexa-scan -j1 --memory-stream" "$t_j1m" "$(mbps "$t_j1m")"
printf '%-44s %8s s %8s MB/s\n' "corvexa-scan -j2 --memory-stream" "$t_j2m" "$(mbps "$t_j2m")"
printf '%-44s %8s s %8s MB/s\n' "rg (default threads) -o -i, 3 patterns" "$t_rgmt" "$(mbps "$t_rgmt")"
echo "corvexa-scan -j1 / -j2, file stream:           $(ratio "$t_j1" "$t_j2")x  (target >= 1.8)"
echo "corvexa-scan -j1 / -j2, memory stream:         $(ratio "$t_j1m" "$t_j2m")x  (target >= 1.8)"
echo "ripgrep (default threads) / corvexa-scan -j2:  $(ratio "$t_rgmt" "$t_j2")x  (target > 1)"
echo "peak memory: -j1 $((m_j1 / 1024)) MB, -j2 $((m_j2 / 1024)) MB, -j2 / -j1 $(ratio "$m_j2" "$m_j1")x"
echo "processor time: -j1 $cpu_j1 s, -j2 $cpu_j2 s, -j2 / -j1 $(ratio "$cpu_j2" "$cpu_j1")x (the work the threads add;"
echo "  the wall-clock ratio above needs two idle cores: compare it with the load average)"

# Where each finding was made: the cost of carrying file and line; and, with
# BASE_SCAN naming an earlier build, the plain output before and after.
echo
echo "== -H -n (file and line of each finding), one thread, best of $runs, run in turn"
if [ -n "${BASE_SCAN:-}" ] && [ -x "$BASE_SCAN" ]; then
  read -r t_plain t_hn t_base <<< "$(best_interleaved "$runs" v_j1 v_hn v_base)"
else
  read -r t_plain t_hn <<< "$(best_interleaved "$runs" v_j1 v_hn)"
fi
printf '%-44s %8s s\n' "corvexa-scan -j1 (plain)" "$t_plain"
printf '%-44s %8s s\n' "corvexa-scan -j1 -H -n" "$t_hn"
echo "corvexa-scan -j1 -H -n / plain:                $(ratio "$t_hn" "$t_plain")x"
if [ -n "${t_base:-}" ]; then
  printf '%-44s %8s s\n' "BASE_SCAN (earlier build), one thread" "$t_base"
  echo "this build / earlier build, plain output:      $(ratio "$t_plain" "$t_base")x  (target <= 1.03)"
fi

if /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
  echo
  echo "== many machines: the Dask runner on this machine, best of $runs"
  /usr/bin/python3 "$here/dask_bench.py" "$scan" "$root/contrib/dask/corvexa_dask.py" "$work/files.txt" "$runs"
fi

echo
echo "== URL list memory"
"$bin/list_memory_bench" "$work/findings.txt"

for b in detect_bench results_bench; do
  if [ -x "$bin/$b" ]; then
    echo
    echo "== $b"
    "$bin/$b" "$work/findings.txt"
  fi
done

bash "$here/pdf_run.sh" "$bin"

if [ -x "$bin/window_qbench" ]; then
  echo
  echo "== the window (offscreen) against corvexa-scan on the corpus folder"
  QT_QPA_PLATFORM=offscreen "$bin/window_qbench" "$corpus" "$scan" "$runs"
fi

if [ -x "$bin/about_qbench" ]; then
  echo
  echo "== the about window's falling letters (offscreen)"
  QT_QPA_PLATFORM=offscreen "$bin/about_qbench" 5
fi

if [ -x "$bin/online_qbench" ]; then
  echo
  echo "== the update check (offscreen) against the test server"
  QT_QPA_PLATFORM=offscreen "$bin/online_qbench" "$runs"
fi

# Compressed files, archives and mailboxes.
bash "$here/archives.sh" "$build" "$corpus" "$work"

# The document readers: e-mail messages and office documents.
bash "$here/documents.sh" "$build"
echo
bash "$here/mailbox.sh" "$build"
echo
bash "$here/hardening.sh" "$build"
