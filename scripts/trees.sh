# Sourced by run.sh, test.sh and fuzz.sh: how each build tree is configured, from the presets in CMakePresets.json
# that a developer's own `cmake --preset main|clang|tsan` uses too. One definition per tree keeps the compile flags
# identical wherever a tree is built, so the shared ccache hits from one script to the other.
#   configure_main DIR   preset main: gcc, RelWithDebInfo, warnings as errors: the app, the GUI tests, the benchmarks.
#   configure_clang DIR  preset clang: every non-GUI target with ASan + UBSan and fuzzer coverage instrumentation:
#                        the sanitizer test pass and the libFuzzer targets share this one tree.
#   configure_tsan DIR   preset tsan: clang with ThreadSanitizer, for the tests labelled tsan.
# Extra arguments are passed on to cmake.

kivo_root() { (cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd); }

# configure_preset NAME DIR [cmake args...]: the preset, in DIR instead of its own binary folder.
configure_preset() {
  local preset=$1 dir=$2
  shift 2
  cmake -S "$(kivo_root)" --preset "$preset" -B "$dir" "$@"
}

configure_main() { configure_preset main "$@"; }
configure_clang() { configure_preset clang "$@"; }
configure_tsan() { configure_preset tsan "$@"; }
