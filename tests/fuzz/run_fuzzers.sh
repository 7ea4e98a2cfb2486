#!/usr/bin/env bash
# make fuzz: builds every libFuzzer target (fuzz_* under tests/fuzz) in a clang build folder
# and runs each for the given number of seconds, two at a time at low priority. Each target
# starts from its folder's corpus/ (new inputs stay in the build folder); a crashing input
# lands in BUILD/fuzz/findings/<target>/ and belongs in the target's regressions/ once fixed.
# Ends with a table: executions, corpus and findings per target; status 1 on any finding.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
parallel=${FUZZ_PARALLEL:-2}
source_dir=$(cd "$(dirname "$0")" && pwd)
out=$build/fuzz
mkdir -p "$out"

targets=$(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[a-z0-9_]*\):.*/\1/p' | sort -u)
if [ -z "$targets" ]; then
    echo "no fuzz targets in $build (configure it with -DLUMENSNAP_FUZZ=ON)" >&2
    exit 1
fi
cmake --build "$build" --target $targets || exit 1

run_one() {
    local target=$1 name=${1#fuzz_}
    local binary
    binary=$(find "$build/tests/fuzz" -type f -perm -u+x -name "$target" | head -n 1)
    local folder
    folder=$(dirname "${binary#"$build"/tests/fuzz/}")
    local corpus=$out/corpus/$name findings=$out/findings/$name
    mkdir -p "$corpus" "$findings"
    local seeds=()
    for kept in corpus regressions; do
        [ -d "$source_dir/$folder/$kept" ] && seeds+=("$source_dir/$folder/$kept")
    done
    local dictionary=()
    for dict in "$source_dir/$folder"/*.dict; do
        [ -f "$dict" ] && dictionary=("-dict=$dict")
    done
    nice -n 10 "$binary" "$corpus" "${seeds[@]}" "${dictionary[@]}" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$findings/" -rss_limit_mb=4096 \
        >"$out/$name.log" 2>&1
}

running=0
for target in $targets; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
echo "| Target | Seconds | Executions | Corpus | Findings |"
echo "|---|---:|---:|---:|---:|"
for target in $targets; do
    name=${target#fuzz_}
    log=$out/$name.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    findings=$(find "$out/findings/$name" -type f | wc -l)
    corpus=$(find "$out/corpus/$name" -type f | wc -l)
    [ "$findings" -gt 0 ] && status=1
    echo "| $name | $seconds | ${runs:-?} | $corpus | $findings |"
done
exit $status
