#!/bin/sh
# with_small_tmpfs.sh SIZE COMMAND...: runs COMMAND with the path of a fresh
# tmpfs of SIZE appended to its arguments. The tmpfs lives in a mount
# namespace of its own, so nothing stays mounted whatever the command does.
# Exits 77 (skipped) where no tmpfs can be mounted.
size=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "skipped: mounting a tmpfs needs root"
  exit 77
fi
if ! unshare --mount true 2>/dev/null; then
  echo "skipped: no mount namespace can be made here"
  exit 77
fi
dir=$(mktemp -d /tmp/velmo-tmpfs-XXXXXX) || exit 1
unshare --mount --propagation private sh -c '
  size=$1 dir=$2
  shift 2
  mount -t tmpfs -o "size=$size" velmo-test "$dir" || { echo "skipped: cannot mount a tmpfs here"; exit 77; }
  "$@" "$dir"
' sh "$size" "$dir" "$@"
status=$?
rmdir "$dir"
exit $status
