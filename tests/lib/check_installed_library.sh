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
[[ -f $lib ]] || fail "no $lib after install"
[[ -f $prefix/lib/libvterm.so.0 && ! -L $prefix/lib/libvterm.so.0 ]] || fail "libvterm.so.0 is not installed as a file beside it"

runpath=$(readelf -d "$lib" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == '$ORIGIN' ]] || fail "RUNPATH is '$runpath', not \$ORIGIN"
readelf -d "$lib" | grep -q '(RPATH)' && fail "an old-style RPATH is set"

# Resolution from the installed place: allowed are glibc, FreeType with its
# own dependencies, and the libvterm beside the library.
ldd_out=$(ldd "$lib")
echo "$ldd_out"
allowed='^(linux-vdso\.so|libc\.so|libm\.so|libdl\.so|libpthread\.so|librt\.so|ld-linux-x86-64\.so|/lib64/ld-linux-x86-64\.so|libfreetype\.so|libpng16\.so|libz\.so|libbrotli[a-z]*\.so|libbz2\.so|libharfbuzz\.so|libglib-2\.0\.so|libgraphite2\.so|libpcre2?[-0-9a-z]*\.so)'
while read -r name _ path _; do
  [[ -z $name ]] && continue
  if [[ $name == libvterm.so.0 ]]; then
    [[ $path == "$prefix/lib/libvterm.so.0" ]] || fail "libvterm resolves to '$path', not the copy beside the library"
    continue
  fi
  [[ $name =~ $allowed ]] || fail "unexpected dependency: $name"
done <<<"$ldd_out"
grep -q 'not found' <<<"$ldd_out" && fail "a dependency is not found"
grep -Eq 'libstdc\+\+|libgcc_s' <<<"$ldd_out" && fail "the C++ runtime is linked dynamically"

exports=$(nm -D --defined-only "$lib" | awk '{print $3}')
[[ $exports == JNI_OnLoad ]] || fail "defined exports are: $exports"
echo "ok: $lib"
