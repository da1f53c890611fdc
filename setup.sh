#!/usr/bin/env bash
# Installs what Typewarp needs (Debian packages), builds it, and then:
#   ./setup.sh --run    opens the Layout Editor on a fresh copy of the bundled default layout
#   ./setup.sh --test   runs every test
#   ./setup.sh          only installs and builds
# TYPEWARP_BUILD names the build folder (default build); TYPEWARP_CMAKE_ARGS adds CMake options.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake make pkg-config libtermkey-dev libvterm-dev tmux libgtest-dev libbenchmark-dev
          clang libclang-rt-14-dev clang-format-14 hyperfine time)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

BUILD=${TYPEWARP_BUILD:-build}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TYPEWARP_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

case "${1:-}" in
  --run)
    work=$(mktemp -d)
    cp "$BUILD/layouts/TYPEWARP.KBD" "$work/TYPEWARP.KBD"
    echo "Editing a fresh copy: $work/TYPEWARP.KBD"
    cd "$work" && exec "$OLDPWD/$BUILD/bin/typewarp" /Edit TYPEWARP.KBD
    ;;
  --test)
    exec tests/run-all "$BUILD"
    ;;
esac
