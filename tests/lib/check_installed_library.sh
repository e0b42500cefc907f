#!/usr/bin/env bash
# check_installed_library.sh BUILD_DIR: installs the build into a fresh
# prefix and checks what a mod would ship from its lib directory.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$prefix/lib/libvelmo_minecraft.so
vterm=$prefix/lib/libvterm.so.0
[[ -f $lib ]] || fail "no $lib after install"
[[ -f $vterm && ! -L $vterm ]] || fail "libvterm.so.0 is not installed as a file beside it"
for notice in JetBrainsMono-OFL.txt libvterm-copyright.txt; do
  [[ -s $prefix/lib/$notice ]] || fail "the licence text $notice is not installed beside the library"
done
grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$prefix/lib/JetBrainsMono-OFL.txt" || fail "JetBrainsMono-OFL.txt holds no OFL"
grep -q 'Paul Evans' "$prefix/lib/libvterm-copyright.txt" || fail "libvterm-copyright.txt holds no libvterm notice"

runpath=$(readelf -d "$lib" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == '$ORIGIN' ]] || fail "RUNPATH is '$runpath', not \$ORIGIN"
readelf -d "$lib" | grep -q '(RPATH)' && fail "an old-style RPATH is set"

# Resolution from the installed place: allowed are glibc, the GCC unwinder
# library that every glibc system has, FreeType with its own dependencies,
# and the libvterm beside the library.
ldd_out=$(ldd "$lib")
echo "$ldd_out"
allowed='^(linux-vdso\.so|libc\.so|libm\.so|libdl\.so|libpthread\.so|librt\.so|ld-linux-x86-64\.so|/lib64/ld-linux-x86-64\.so|libgcc_s\.so\.1|libfreetype\.so|libpng16\.so|libz\.so|libbrotli[a-z]*\.so|libbz2\.so|libharfbuzz\.so|libglib-2\.0\.so|libgraphite2\.so|libpcre2?[-0-9a-z]*\.so)'
while read -r name _ path _; do
  [[ -z $name ]] && continue
  if [[ $name == libvterm.so.0 ]]; then
    [[ $path == "$prefix/lib/libvterm.so.0" ]] || fail "libvterm resolves to '$path', not the copy beside the library"
    continue
  fi
  [[ $name =~ $allowed ]] || fail "unexpected dependency: $name"
done <<<"$ldd_out"
grep -q 'not found' <<<"$ldd_out" && fail "a dependency is not found"
grep -q 'libstdc++' <<<"$ldd_out" && fail "the C++ runtime is linked dynamically"

exports=$(nm -D --defined-only "$lib" | awk '{print $3}')
[[ $exports == JNI_OnLoad ]] || fail "defined exports are: $exports"

# The oldest glibc both files load on: 2.31 (Debian 11, Ubuntu 20.04).
for file in "$lib" "$vterm"; do
  newest=$(objdump -T "$file" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  echo "$(basename "$file"): newest glibc symbol version $newest"
  if [[ $(printf '%s\n2.31\n' "$newest" | sort -V | tail -n 1) != 2.31 ]]; then
    objdump -T "$file" | grep -E 'GLIBC_2\.(3[2-9]|[4-9][0-9])' >&2 || true
    fail "$(basename "$file") needs glibc $newest, newer than 2.31 (was the tree configured with -DVELMO_SYSROOT, as scripts/test does?)"
  fi
done

# A weakly undefined symbol that no library it names supplies stays null in
# the JVM. Allowed unversioned are only the start files' hooks and libitm's
# transactional entry points, which run only inside transactions that
# nothing here starts.
weak_unbound=$(objdump -T "$lib" | awk '$2 == "w" && $4 == "*UND*" && $6 == "Base" {print $7}' |
  grep -Ev '^(__gmon_start__|_ITM_[A-Za-z0-9_]+|_ZGTt[A-Za-z0-9_]+)$' || true)
[[ -z $weak_unbound ]] || fail "weakly undefined, supplied by no library it needs: $weak_unbound"
echo "ok: $lib"
