#!/usr/bin/env bash
# Counts the instructions of the driver's calls with callgrind, through the
# exported functions, as a host calls them: bench/callgrind_probe.c loads the
# library by path and repeats one scenario; callgrind collects only inside the
# kovax_ entry points (and what they call, the host's no-op callback
# included). Each scenario runs twice, for two iteration counts, and the
# difference gives the cost of one iteration without loading, creation and
# release.
#
#   bash bench/callgrind.sh           the default preset's library (RelWithDebInfo, -O2)
#   bash bench/callgrind.sh --i686    the same sources built for 32-bit x86 Linux
#                                     (-m32; needs gcc-multilib and g++-multilib)
#
# Prints one line per scenario: the instructions per call, or per iteration
# for the preset call plus the tick that sends its frame.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

arch=native
if [ "${1:-}" = --i686 ]; then
    arch=i686
fi

work=build/callgrind-$arch
mkdir -p "$work"
if [ "$arch" = native ]; then
    cmake --preset default >"$work/configure.log"
    cmake --build --preset default --target fcbex780s >"$work/build.log"
    build=build/default
    probe_flags=()
else
    cmake --preset default -B build/i686 -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
        -DKOVAX_BUILD_TESTS=OFF -DKOVAX_BUILD_TOOLS=OFF -DKOVAX_BUILD_BENCHMARKS=OFF \
        >"$work/configure.log"
    cmake --build build/i686 --target fcbex780s >"$work/build.log"
    build=build/i686
    probe_flags=(-m32)
fi

library=$root/$build/bin/libfcbex780s.so
probe=$work/callgrind_probe
${CC:-cc} "${probe_flags[@]}" -std=c99 -O2 -Wall -Wextra -Werror -Iinclude -I"$build/include" \
    bench/callgrind_probe.c -o "$probe" -ldl

# instructions SCENARIO ITERATIONS: total instructions collected inside kovax_*.
instructions() {
    local out=$work/callgrind.out.$1.$2
    LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$out" \
        --toggle-collect='kovax_*' "$probe" "$library" "$1" "$2" 2>"$work/valgrind.$1.$2.log"
    sed -n 's/^totals: *//p' "$out"
}

low=6400
high=12800
report() { # report SCENARIO TEXT
    local a b
    a=$(instructions "$1" "$low")
    b=$(instructions "$1" "$high")
    awk -v a="$a" -v b="$b" -v n=$((high - low)) -v text="$2" \
        'BEGIN { printf "%-64s %7.1f\n", text, (b - a) / n }'
}

echo "instructions per call ($arch, $(basename "$library"))"
report move "kovax_movePtz with new values"
report focus "focus drive, kovax_execute(i, 19, v)"
report send "preset recall, kovax_execute(i, 102, 3), plus the tick sending it"
report idle "tick with nothing queued and no countdown"
