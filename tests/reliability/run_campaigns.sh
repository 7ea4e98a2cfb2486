#!/usr/bin/env bash
# make reliability: every campaign in its long form (the idle time-out waits beside the
# others), each log kept under BUILD/reliability, then one table of what was tried and what
# failed. Runs under tests/with-display; the exit status is 1 when anything failed.
set -uo pipefail
build=${1:-build}
campaigns=${build}/tests/reliability
out=${build}/reliability
mkdir -p "$out"

"$campaigns/idle_timeout/idle_timeout_campaign" --long >"$out/idle_timeout.log" 2>&1 &
idle=$!
status=0
for campaign in hostile_home/hostile_home_campaign crashes/crash_campaign faults/fault_campaign \
    concurrency/concurrency_campaign soak/soak_campaign load/load_campaign; do
    name=$(basename "$campaign")
    echo "== $name"
    start=$SECONDS
    "$campaigns/$campaign" --long >"$out/$name.log" 2>&1 || status=1
    echo "   $((SECONDS - start)) s, log in $out/$name.log"
done
# The swap race lives with the regression tests; its long form is ten times the rounds.
echo "== swap race"
start=$SECONDS
LUMENSNAP_RACE_ROUNDS=10 "$campaigns/regressions/reliability_regression_tests" \
    --gtest_filter='SwapRace.*' >"$out/swap_race.log" 2>&1 || status=1
echo "   $((SECONDS - start)) s, log in $out/swap_race.log"
wait $idle || status=1

table=$out/table.md
{
    echo "| Campaign | Tried | What was tried | Failed | Failures by kind (goal 0) | Seed |"
    echo "|---|---:|---|---:|---|---:|"
    for log in "$out"/*.log; do
        row=$(grep '^RESULT' "$log" | tail -n 1)
        if [ -z "$row" ]; then
            echo "| $(basename "$log" .log) | - | did not finish | - | see its log | - |"
            status=1
            continue
        fi
        awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $2, $4, $3, $7, $6, $8 }' <<<"$row"
    done
} >"$table"
echo
echo "Observed along the way:"
for log in "$out"/*.log; do
    grep '^RESULT' "$log" | tail -n 1 | awk -F'\t' '{ printf "  %s: %s\n", $2, $5 }'
done
echo
cat "$table"
exit $status
