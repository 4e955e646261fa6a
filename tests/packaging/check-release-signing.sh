#!/bin/sh
# Only the shipped programs carry the client's identity:
#   - in this build, among the programs signed by its key, only ZarvoClient is signed as the client;
#   - a build configured with a release key signs only ZarvoClient as the client with it, and its test and
#     benchmark programs with a key of its own under the test identifier, which its services do not admit;
#   - configured as `make package` configures it, that build has no test or benchmark program to sign.
#   check-release-signing.sh <source-folder> <build-folder> <the build's public key>
set -eu
source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
build_key="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
client=com.tessarivane.vpn.client

for signature in "$build"/bin/*.sig "$build"/lib/*.sig; do
    [ -f "$signature" ] || continue
    program="${signature%.sig}"
    identity="$("$build/bin/zarvo-codesign" verify "$build_key" "$program" 2>/dev/null)" || continue
    if [ "$identity" = "$client" ] && [ "$program" != "$build/bin/ZarvoClient" ]; then
        fail "$program is signed as the client"
    fi
done

# The signing steps a configured build would run: "<key> <identifier> <program>" a line.
signing_steps() { # <build-folder>
    grep -o 'zarvo-codesign sign [^ ]* [^ ]* [^ ]*' "$1/build.ninja" | cut -d ' ' -f 3- | sort -u
}
release="$scratch/release.pem"
openssl genpkey -algorithm ed25519 -out "$release" 2>/dev/null
configure() { # <options...>
    cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZARVO_RELEASE_SIGNING_KEY="$release" "$@" >"$scratch/configure.log" 2>&1 \
        || { cat "$scratch/configure.log" >&2; exit 1; }
}

configure -DZARVO_WITH_TESTS=ON -DZARVO_WITH_BENCHMARKS=ON
signing_steps "$scratch/build" >"$scratch/steps"
as_client="$(awk -v key="$release" -v id="$client" '$1 == key && $2 == id { print $3 }' "$scratch/steps")"
[ "$as_client" = "$scratch/build/bin/ZarvoClient" ] || fail "signed as the client with the release key: $as_client"
awk -v key="$release" '$1 == key && $2 ~ /\.test$/' "$scratch/steps" | grep . && fail "test programs signed with the release key"
grep -q " $client.test $scratch/build/bin/helper_test_client\$" "$scratch/steps" \
    || fail "helper_test_client is not signed as a test program: $(grep helper_test_client "$scratch/steps")"
# Its services admit no test program, as this build's do.
grep -q 'ZARVO_ADMITS_TEST_PROGRAMS' "$build/build.ninja" || fail "this build's services admit no test program"
grep -q 'ZARVO_ADMITS_TEST_PROGRAMS' "$scratch/build/build.ninja" && fail "a release build's services admit test programs"

configure -DZARVO_WITH_TESTS=OFF -DZARVO_WITH_BENCHMARKS=OFF
signing_steps "$scratch/build" | grep "\.test " && fail "the package's build signs test programs"
grep -q '^build bin/helper_test_client:' "$scratch/build/build.ninja" && fail "the package's build makes helper_test_client"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "release signing checked"
