# Sourced by run.sh, test.sh and fuzz.sh: how each build tree is configured. One definition per tree keeps the
# compile flags identical wherever a tree is built, so the shared ccache hits from one script to the other.
#   configure_main DIR   gcc, RelWithDebInfo, warnings as errors: the app, the GUI tests, the benchmarks.
#   configure_clang DIR  clang, every non-GUI target with ASan + UBSan and fuzzer coverage instrumentation:
#                        the sanitizer test pass and the libFuzzer targets share this one tree.
#   configure_tsan DIR   clang with ThreadSanitizer, for the threaded tests listed in test.sh.
# Extra arguments are passed on to cmake.

kivo_root() { (cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd); }

# Unity builds for every tree: each target compiles its sources in batches of eight per translation unit, so the
# heavy headers (nlohmann/json, cpp-httplib, GoogleTest, CLI11, Qt) are parsed and instantiated once per batch
# instead of once per file. CI always builds the trees cold. The same batches everywhere: a name clash between two
# files of a target shows in every tree alike. A file edited by hand recompiles its batch; ccache still serves
# run.sh and test.sh alike, as both configure through here.
KIVO_UNITY=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)

# -g1 instead of -g: line tables and function names, so backtraces keep function, file and line; no types or
# variables. It cuts the tree's compile CPU by about a quarter. The package is stripped anyway; whoever wants a
# debugger configures a Debug tree of their own (cmake -DCMAKE_BUILD_TYPE=Debug).
configure_main() {
  local dir=$1
  shift
  cmake -S "$(kivo_root)" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    "${KIVO_UNITY[@]}" "$@"
}

# -O1: the usual level for sanitizers; it compiles about as fast as -O0 and runs fuzzers several times faster.
# -gline-tables-only: sanitizer and fuzzer reports keep function, file and line in every frame; the full debug
# info (types, variables) would only serve a debugger, and emitting and linking it is much of these trees' cost.
configure_clang() {
  local dir=$1
  shift
  CC=clang CXX=clang++ cmake -S "$(kivo_root)" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
    -DKIVO_WITH_GUI=OFF -DKIVO_WITH_BENCH=OFF -DKIVO_WITH_SANITIZERS=ON -DKIVO_WITH_FUZZERS=ON \
    "${KIVO_UNITY[@]}" "$@"
}

configure_tsan() {
  local dir=$1
  shift
  CC=clang CXX=clang++ cmake -S "$(kivo_root)" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
    -DKIVO_WITH_GUI=OFF -DKIVO_WITH_BENCH=OFF -DKIVO_WITH_TSAN=ON "${KIVO_UNITY[@]}" "$@"
}
