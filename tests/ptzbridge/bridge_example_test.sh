#!/usr/bin/env bash
# scripts/bridge_example, the bridge's first run, with the tools already
# built (KOVAX_BIN): on a virtual clock it ends with status 0, the page's
# address printed and served while the tour runs, the tour done through the
# bridge, and the bridge stopped; sent SIGTERM in the middle of the tour in
# real time, it ends 143 and leaves neither ptzhost nor the bridge running.
#
#   bash bridge_example_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source_dir=$1
export KOVAX_BIN=$2
work=$(mktemp -d)
script_pid=
cleanup() {
    if [ -n "$script_pid" ]; then kill -TERM "$script_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "bridge_example_test: $*" >&2
    echo "--- its output:" >&2
    cat "$work/out" >&2
    exit 1
}

# On a virtual clock, to the end.
status=0
bash "$source_dir/scripts/bridge_example" --fast </dev/null >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "ended with status $status"
grep -qE '^   the live view: http://127\.0\.0\.1:[0-9]+/$' "$work/out" || fail "no page address"
grep -qE 'end: 71 ticks, 18 frames sent, 18 completed, 0 errors, 0 unanswered' "$work/out" || fail "the tour did not end well"
grep -qE '^ptzbridge: tcp 127\.0\.0\.1:[0-9]+: 18 messages, 18 forwarded, 36 replies' "$work/out" || fail "no counts from the bridge"
grep -qE '^ptzbridge: stopped;' "$work/out" || fail "the bridge did not say it stopped"
pid=$(sed -n 's/^== ptzbridge (pid \([0-9]*\)).*/\1/p' "$work/out")
[ -n "$pid" ] || fail "no bridge pid printed"
if kill -0 "$pid" 2>/dev/null && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ptzbridge ]; then
    fail "ptzbridge (pid $pid) still runs"
fi
echo "ok: to the end on a virtual clock, the bridge stopped"

# In real time, stopped with SIGTERM during the tour.
bash "$source_dir/scripts/bridge_example" </dev/null >"$work/out" 2>&1 &
script_pid=$!
url=
for _ in $(seq 100); do
    url=$(sed -n 's/^   the live view: \(http:[^ ]*\)$/\1/p' "$work/out")
    if [ -n "$url" ] && grep -q '^\[ ' "$work/out"; then break; fi
    sleep 0.1
done
[ -n "$url" ] || fail "no page address within 10 s"
# The page answers while the tour runs, and shows ptzhost (its state is
# at most 100 ms old).
web_port=$(echo "$url" | sed 's|.*:\([0-9]*\)/$|\1|')
get_state() {
    exec 3<>"/dev/tcp/127.0.0.1/$web_port" || return 1
    printf 'GET /state HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$web_port" >&3
    timeout 5 cat <&3
    exec 3<&-
}
state=
for _ in $(seq 20); do
    state=$(get_state) || fail "the page at $url does not answer"
    if echo "$state" | grep -q '"controllers":\[{"name":"tcp 127.0.0.1:'; then break; fi
    sleep 0.1
done
echo "$state" | grep -q '"controllers":\[{"name":"tcp 127.0.0.1:' || fail "GET /state shows no controller: $state"
children=$(ps -o pid= --ppid "$script_pid" | tr -d ' ')
[ "$(echo "$children" | wc -w)" -eq 2 ] || fail "expected ptzhost and ptzbridge under the script, found: $children"
kill -TERM "$script_pid"
status=0
wait "$script_pid" || status=$?
script_pid=
[ "$status" -eq 143 ] || fail "ended with status $status after SIGTERM"
for child in $children; do
    if kill -0 "$child" 2>/dev/null; then fail "pid $child still runs after the script ended"; fi
done
grep -qE '^ptzbridge: camera 1 stopped$' "$work/out" || fail "the bridge did not stop the camera"
echo "ok: SIGTERM during the tour: status 143, ptzhost and the bridge gone, the camera stopped"
