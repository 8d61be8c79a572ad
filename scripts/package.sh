#!/usr/bin/env bash
# Builds the Debian package marbel-rowdrift_<version>_<arch>.deb and checks it with lintian.
#   bash scripts/package.sh   installs what is missing, makes a release build of the program
#                             alone in build-package/ with Debian's hardening flags, and writes
#                             the package into the tree's root.
#   MR_PACKAGE_FROM=DIR MR_PACKAGE_OUT=OUT bash scripts/package.sh
#                             packages the program already built in the tree DIR instead,
#                             into the folder OUT, compiling nothing (the tests package the
#                             tree they run from).
# Ends with status 1 when lintian reports an error or a warning.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${MR_PACKAGE_OUT:-$root}"

if [ -n "${MR_PACKAGE_FROM:-}" ]; then
  build="$(cd "$MR_PACKAGE_FROM" && pwd)"
  if [ ! -x "$build/marbel-rowdrift" ] || [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "package: $build: no built program (marbel-rowdrift, CPackConfig.cmake) there" >&2
    exit 1
  fi
else
  build="$root/build-package"
  bash "$root/scripts/install-deps.sh"
  # Debian's own flags (stack protector, fortified functions, full RELRO) as dpkg-buildflags
  # gives them, without debug information: the package ships the program stripped.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g \
    DEB_CFLAGS_MAINT_STRIP=-g
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMR_BUILD_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
    "-DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-DNDEBUG" >/dev/null
  cmake --build "$build" -j2 --target marbel-rowdrift
fi

# cpack stages what `cmake --install` lays out under /usr, strips the program and asks
# dpkg-shlibdeps for Depends. On a Makefile tree it would first build the whole tree
# (target preinstall), tests included, and in CI beside the sanitizer's build in the same
# tree: naming the generator Ninja, whose install builds nothing, leaves the tree alone.
# Everything packaged was built above, or by the caller.
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
(cd "$build" && cpack -G DEB -B "$staging" -D CPACK_CMAKE_GENERATOR=Ninja >/dev/null)
packages=("$staging"/*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "package: cpack in $build made no single .deb in $staging" >&2
  exit 1
fi
mkdir -p "$out"
deb="$out/$(basename "${packages[0]}")"
mv -f "${packages[0]}" "$deb"

# Lintian's informational notes are not shown; errors and warnings fail the script.
if ! lintian --fail-on error,warning "$deb"; then
  echo "package: lintian: $deb has errors or warnings (see above)" >&2
  exit 1
fi
echo "$deb"
