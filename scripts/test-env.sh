# The environment every test run uses: sourced by scripts/test.sh, and by hand before running ctest
# on a build tree (`source scripts/test-env.sh`).
_vl_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QT_ENABLE_HIGHDPI_SCALING=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$_vl_root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$_vl_root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$_vl_root}"
unset _vl_root
