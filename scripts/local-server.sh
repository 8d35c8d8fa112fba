# Sourced by run.sh: starts one of our servers on 127.0.0.1 when the game's settings point there
# and nothing answers, and stops it when the shell exits.
#   start_local_server SETTING_KEY BASE_KEY PROGRAM [ARGS...]
# The address is SETTING_KEY when set, else the base address BASE_KEY it derives from, each read
# from its environment variable first and config/tavorix.json then, as the game does.

local_server_pids=()
stop_local_servers() {
  local pid
  for pid in "${local_server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_local_servers EXIT

start_local_server() {
  local key="$1" base_key="$2" program="$3"
  shift 3
  local url="" k env_name
  for k in "$key" "$base_key"; do
    env_name="TAVORIX_$(echo "$k" | sed 's/\([A-Z]\)/_\1/g' | tr '[:lower:]' '[:upper:]')"
    url="${!env_name:-}"
    [ -n "$url" ] || url="$(sed -n "s/.*\"$k\" *: *\"\\([^\"]*\\)\".*/\\1/p" "$root/config/tavorix.json" | head -n 1)"
    [ -z "$url" ] || break
  done
  local rest="${url#*://}"
  local hostport="${rest%%/*}"
  local host="${hostport%%:*}" port="${hostport##*:}"
  [ "$host" = "127.0.0.1" ] || [ "$host" = "localhost" ] || return 0
  [ "$port" != "$hostport" ] || port=80
  # Something already answers there: use it.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
  local log
  log="$(mktemp "${TMPDIR:-/tmp}/tavorix-$(basename "$program").XXXXXX")"
  "$program" --port "$port" "$@" >"$log" 2>&1 &
  local pid=$!
  local_server_pids+=("$pid")
  local i
  for i in $(seq 1 50); do
    if grep -q '^listening on ' "$log" 2>/dev/null; then
      echo "==> $(basename "$program") on $(grep '^listening on ' "$log" | head -n 1 | cut -d' ' -f3) (log $log)" >&2
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "==> $(basename "$program") did not start (log $log); the game goes on without it" >&2
}
