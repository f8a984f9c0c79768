#!/usr/bin/env bash
# Builds the fuzz targets (*_fuzz.cc in dropfile/, os/, line/, sysop/, league/) with clang, libFuzzer, ASan
# and UndefinedBehaviorSanitizer, and runs each for a bounded time on a copy of its committed
# corpus (tools/fuzz/corpus/<target>). A crash stops with the input saved under the work folder:
# add it to the corpus so that the replay test keeps checking it.
#
#   tools/fuzz/run.sh [target ...]       (default: every target)
#   FUZZ_SECONDS=60  time per target     FUZZ_OUT=/tmp/fizzora-fuzz  work folder
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}
out=${FUZZ_OUT:-/tmp/fizzora-fuzz}
cxx=${FUZZ_CXX:-clang++-14}

if ! command -v "$cxx" >/dev/null 2>&1 || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang-14 libclang-rt-14-dev
fi

flags=(-std=c++20 -g -O1 -I"$root" -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
mkdir -p "$out/obj" "$out/bin"

# The folders with fuzz targets and what they use; their libraries are built once for every
# target. Of the league, only the packet reader and its configuration, which stand alone.
folders=(dropfile os line sysop)
sources=("$root/league/packet.cc" "$root/league/league_config.cc")
fuzzers=("$root"/league/*_fuzz.cc)
for folder in "${folders[@]}"; do
  sources+=("$root/$folder"/*.cc)
  fuzzers+=("$root/$folder"/*_fuzz.cc)
done
objects=()
for src in "${sources[@]}"; do
  case "$src" in *_test.cc | *_fuzz.cc) continue ;; esac
  obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "${src%.cc}").o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$src" -o "$obj"
  objects+=("$obj")
done

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "${fuzzers[@]}"; do
    name=$(basename "$f" _fuzz.cc)
    targets+=("$name")
  done
fi

summary=()
for name in "${targets[@]}"; do
  bin="$out/bin/${name}_fuzz"
  source=
  for f in "${fuzzers[@]}"; do [ "$(basename "$f")" = "${name}_fuzz.cc" ] && source=$f; done
  "$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined "$source" \
    "${objects[@]}" -lsodium -o "$bin"
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  cp -n "$root/tools/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  log="$out/$name.log"
  echo "== $name: ${seconds}s"
  (cd "$out" && "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/${name}-" \
     "$corpus" >"$log" 2>&1) || { tail -n 40 "$log"; echo "== $name FAILED (input saved in $out)"; exit 1; }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  summary+=("$name: ${seconds}s, ${execs} executions (${rate}/s), ${cov}")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
