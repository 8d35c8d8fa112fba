# Stage lines for run.sh, test.sh and the build scripts; source it. Each stage prints
# "==> what" as it starts and "    what: N s" as it ends, on standard error, so that a long first
# build shows where it is and how long each part took. A stage that fails says so with its time;
# its own output (compiler errors, apt messages) is never hidden.
stage() {
  local what="$1"; shift
  local t0=$SECONDS
  echo "==> $what" >&2
  if "$@"; then
    echo "    $what: $((SECONDS - t0)) s" >&2
  else
    local rc=$?
    echo "    $what FAILED after $((SECONDS - t0)) s (exit $rc)" >&2
    return "$rc"
  fi
}
