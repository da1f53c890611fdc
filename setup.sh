#!/usr/bin/env bash
# Installs what Typewarp needs (Debian packages), builds it, and then:
#   ./setup.sh --run    builds the three programs and the layouts, and opens
#                       the Layout Editor on a fresh copy of the bundled
#                       default layout, kept in the build folder
#                       (edit/TYPEWARP.KBD); then says how to load it and
#                       type with it
#   ./setup.sh --test   builds the programs and the tests and runs every test
#   ./setup.sh          only installs and builds the programs and the tests
#   ./setup.sh --help   prints this
# TYPEWARP_BUILD names the build folder (default build);
# TYPEWARP_CMAKE_ARGS adds CMake options.
set -euo pipefail
cd "$(dirname "$0")"
MODE=${1:-}

usage() { sed -n '2,12s/^# \{0,1\}//p' "$0"; }
case $#:$MODE in
  0: | 1:--run | 1:--test) ;;
  1:--help | 1:-h)
    usage
    exit 0
    ;;
  *)
    echo "setup.sh: unknown words: $*" >&2
    usage >&2
    exit 2
    ;;
esac

# What building and running the programs and the bundled layouts needs (libx11-data: the Compose
# tables through which typewarp-shell composes dead keys; libxkbcommon-x11-dev: the X server's
# keymap, the keyboard underneath a session on a desktop).
PACKAGES=(g++ cmake make pkg-config libtermkey-dev libunibilium-dev
          libxkbcommon-dev libxkbcommon-x11-dev libxkbregistry-dev libxml2-dev xkb-data libicu-dev libx11-data)
# What the tests, benchmarks, fuzz targets and the package check need besides (locales: the
# sources from which a test makes a Latin-1 locale of its own with localedef; neovim: the
# program whose modes typewarp-shell --follow-cursor follows; xvfb and x11-xkb-utils: an X server
# with a German keymap set by setxkbmap; libxml2-utils: xmllint, which judges the .keylayout
# files; librsvg2-bin: rsvg-convert, which renders the pictures; groff-base: groff, which man
# formats the manual pages with). The fuzzing runtime is the one
# of the installed clang, added below.
TEST_PACKAGES=(clang-format kbd libvterm-dev libgtest-dev tmux mandoc dpkg-dev lintian time clang locales
               neovim xvfb x11-xkb-utils libxml2-utils librsvg2-bin groff-base)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

updated=no
install_missing() {
  local missing=() package
  for package in "$@"; do installed "$package" || missing+=("$package"); done
  ((${#missing[@]})) || return 0
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  echo "Installing: ${missing[*]}"
  [[ $updated == yes ]] || $sudo apt-get update -qq
  updated=yes
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

install_missing "${PACKAGES[@]}"
if [[ $MODE != --run ]]; then
  install_missing "${TEST_PACKAGES[@]}"
  install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
# The tests are configured wherever what they need is there (always, but for a first --run).
tests=ON
for package in "${TEST_PACKAGES[@]}"; do installed "$package" || tests=OFF; done

BUILD=${TYPEWARP_BUILD:-build}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTYPEWARP_TESTS=$tests ${TYPEWARP_CMAKE_ARGS:-} >/dev/null
if [[ $MODE == --run ]]; then
  cmake --build "$BUILD" -j"$(nproc)" --target typewarp typewarp_resident typewarp-layout typewarp-shell layouts
else
  cmake --build "$BUILD" -j"$(nproc)"
fi

case $MODE in
  --run)
    # The copy lives in the build folder, so that nothing is left behind elsewhere; a copy
    # edited in an earlier run is opened again, never replaced.
    work=$BUILD/edit
    mkdir -p "$work"
    layout=$(cd "$work" && pwd)/TYPEWARP.KBD
    if [[ -f $layout ]]; then
      echo "Editing your copy from an earlier run: $layout"
    else
      cp "$BUILD/layouts/TYPEWARP.KBD" "$layout"
      echo "Editing a fresh copy: $layout"
    fi
    program=$(cd "$BUILD/bin" && pwd)/typewarp
    (cd "$work" && "$program" /Edit TYPEWARP.KBD) || exit
    echo "The layout you edited is $layout."
    echo "Next, load it, then type with it in a shell of its own (exit leaves that shell):"
    echo "  $BUILD/bin/typewarp $layout"
    echo "  $BUILD/bin/typewarp-shell"
    echo "See it with $BUILD/bin/typewarp /View;"
    echo "switch it off and on with the SwitchKey or /Toggle."
    ;;
  --test)
    exec tests/run-all "$BUILD"
    ;;
esac
