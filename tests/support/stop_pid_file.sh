# Sourced by the test servers' scripts. stop_pid_file <file>: stops the process whose id <file> holds, only while the
# caller's `ours <pid>` says it is that script's own (TERM, up to 5 s, then KILL), and removes <file>.
stop_pid_file() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if ours "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      ours "$pid" || break
      sleep 0.1
    done
    if ours "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$file"
}
