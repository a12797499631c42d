#!/usr/bin/env bash
# The same card every run: npm visca-over-ip driven as an application
# drives it (tests/camsim/npm/drive_as_an_app.mjs) against camsim --grade,
# RUNS times (20 by default), each with a seed from the clock; prints each
# run's counts of every rule, and exits 1 when two runs differ. EXTRA, if
# given, goes to camsim too ("--profile instant" for a camera that answers
# at once, as camsim did before it had a pace).
#
#   bash bench/npm_grades.sh [RUNS] [CAMSIM] [NPM_PREFIX] [EXTRA]
set -u
runs=${1:-20}
camsim=${2:-build/default/bin/camsim}
prefix=${3:-build/npm-visca}
read -r -a extra <<<"${4:-}"
script=tests/camsim/npm/drive_as_an_app.mjs
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

first=""
differ=0
for run in $(seq 1 "$runs"); do
    log="$out/camsim-$run.jsonl"
    "$camsim" --listen udp:0 --grade --json "${extra[@]}" >"$log" 2>&1 &
    pid=$!
    port=""
    for _ in $(seq 1 100); do
        port=$(sed -n 's/.*"event":"listening".*"port":\([0-9]*\).*/\1/p' "$log" | head -n 1)
        [ -n "$port" ] && break
        sleep 0.05
    done
    if [ -z "$port" ]; then
        echo "run $run: camsim did not listen" >&2
        kill "$pid" 2>/dev/null
        exit 2
    fi
    node "$script" "$port" "$prefix" >/dev/null
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    # "before-ack 4, buffer-full 1, ...": each rule on the card with its count.
    counts=$(grep '"event":"report_card"' "$log" |
        grep -o '{"rule":"[a-z-]*","severity":"[a-z]*","count":[0-9]*' |
        sed 's/{"rule":"\([a-z-]*\)","severity":"[a-z]*","count":\([0-9]*\)/\1 \2/' | paste -sd, -)
    messages=$(grep -o '"event":"report_card","controller":"[^"]*","messages":[0-9]*' "$log" | sed 's/.*://')
    line="messages $messages, exit $status: $counts"
    echo "run $run: $line"
    if [ -z "$first" ]; then
        first=$line
    elif [ "$line" != "$first" ]; then
        differ=1
    fi
done
if [ "$differ" -ne 0 ]; then
    echo "the runs differ" >&2
    exit 1
fi
echo "all $runs runs: $first"
