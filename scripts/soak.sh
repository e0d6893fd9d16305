#!/usr/bin/env bash
# The crash and fault soaks: real uploads through the program's upload list against the local service,
# with the uploading process killed at random moments (crash) or the service failing a share of the
# requests (fault). Long runs, not part of ./test. Prints the figures per transport; exits non-zero
# when an upload was lost or wrong.
#
#   scripts/soak.sh [crash|fault|both] [options of tavix_soak]
#   scripts/soak.sh both                          full scale: 50 kills and 100 uploads per transport
#   scripts/soak.sh crash --kills 10 --transport oss
#   scripts/soak.sh fault --uploads 20 --probability 0.1 --stall-seconds 40 --seed 7
#
# Built with the sanitizers, like ./test, so a memory fault in a client ends the run with an error.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-both}
shift || true
cmake -S . -B build -DTAVIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j2 --target tavix_soak tavix-localservice >/dev/null
export QT_QPA_PLATFORM=offscreen
export TAVIX_LOCALSERVICE="$PWD/build/localservice/tavix-localservice"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
soak=build/tools/soak/tavix_soak
status=0
if [ "$mode" = crash ] || [ "$mode" = both ]; then
  "$soak" crash "$@" || status=1
fi
if [ "$mode" = fault ] || [ "$mode" = both ]; then
  "$soak" fault "$@" || status=1
fi
exit $status
