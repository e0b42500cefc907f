#!/usr/bin/env bash
# load_on_debian11.sh BUILD_DIR ROOT CLASSES: installs the build, copies the
# installed files into the Debian 11 root ROOT (scripts/make-debian-root) and
# runs the test class ShippedOnDebian11 from CLASSES there, in the root's own
# JVM, with nothing of this machine's but the kernel and its devices.
#
# chroot and mount need root: run as another user the test is skipped
# (status 77), unless VELMO_REQUIRE_DEBIAN11=1 makes that a failure.
set -euo pipefail
build=$1 root=$2 classes=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ $(id -u) -ne 0 ]]; then
  [[ ${VELMO_REQUIRE_DEBIAN11:-0} == 1 ]] && fail "chroot needs root, and VELMO_REQUIRE_DEBIAN11=1"
  echo "SKIP: the Debian 11 load test needs root (chroot, mount); set VELMO_REQUIRE_DEBIAN11=1 to fail instead"
  exit 77
fi
[[ -f $root/.velmo-root && -x $root/usr/bin/java ]] || fail "$root is no root with a JVM (scripts/make-debian-root)"
[[ $(<"$root/etc/debian_version") == 11.* ]] || fail "$root is Debian $(<"$root/etc/debian_version"), not 11"

stage=$(mktemp -d "$root/tmp/velmo-load.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
cp -r "$classes" "$stage/classes"
inside=${stage#"$root"}

# A mount namespace of its own: /proc and /dev inside the root vanish with it.
unshare --mount --propagation private bash -euo pipefail -c '
  root=$1 inside=$2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  run() { chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root "$@"; }
  echo "Debian $(cat "$root/etc/debian_version"), $(run ldd --version | head -n 1)"
  # Every symbol and version the library needs, bound against the root'\''s libraries.
  relocations=$(run ldd -r "$inside/lib/libvelmo_minecraft.so" 2>&1)
  echo "$relocations"
  if grep -Eq "not found|undefined symbol" <<<"$relocations"; then
    echo "FAIL: the library does not link in Debian 11" >&2
    exit 1
  fi
  run /usr/bin/java -Xcheck:jni -XX:-UsePerfData -cp "$inside/classes" ShippedOnDebian11 "$inside/lib/libvelmo_minecraft.so"
' _ "$root" "$inside"
