# Reading the traces of this run; sourced by scripts/demo.sh.
# Needs: root (the installation root) and run_mark (a file touched just before kiv started).

log_dir() { echo "$root/D/KIV/log"; }

# Prints a file as UTF-8: trace files are UTF-16LE with a byte-order mark, the cash
# library's own logs are 8-bit text.
as_utf8() {
  [ -f "$1" ] || return 0
  if [ "$(head -c2 "$1" | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
    iconv -f UTF-16 -t UTF-8 "$1" 2>/dev/null || true
  else
    cat "$1"
  fi
}

# The trace "<name>.txt" of this run: kiv renames the previous run's file when it opens its own,
# so the file counts only when it was written after this run began.
trace_of_run() {
  local file
  file="$(log_dir)/$1.txt"
  if [ -f "$file" ] && [ "$file" -nt "$run_mark" ]; then as_utf8 "$file"; fi
}

# The newest "<prefix>*.txt" written in this run (the cash library's logs carry their start time in the name).
log_of_run() {
  local file
  file=$(find "$(log_dir)" -maxdepth 1 -name "$1*.txt" -newer "$run_mark" -printf '%T@ %p\n' 2>/dev/null |
    sort -n | tail -n 1 | cut -d' ' -f2-)
  [ -n "$file" ] && as_utf8 "$file"
  return 0
}

# How many lines of this run's trace match an extended regular expression.
trace_count() { trace_of_run "$1" | grep -a -c -E "$2" || true; }

# Waits until the trace has more matching lines than `before`; true when it does within `seconds`.
wait_trace() {
  local name=$1 pattern=$2 before=$3 seconds=${4:-20} i
  for ((i = 0; i < seconds * 10; i++)); do
    [ "$(trace_count "$name" "$pattern")" -gt "$before" ] && return 0
    sleep 0.1
  done
  return 1
}

# True once this run's Mode.txt reports the end of the start-up.
mode_reached() { trace_of_run Mode | grep -a -q "INITIALIZATION DONE"; }
