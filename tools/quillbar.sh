#!/usr/bin/env bash
# The project's two set-up commands on a fresh Debian machine:
#   bash tools/quillbar.sh run    install what is needed, build, start Quillbar in its demo folder
#   bash tools/quillbar.sh test   install what is needed, build, run every test
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
  local pkgs=(
    build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libpcap-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    python3 xvfb xauth openbox xdotool wmctrl x11-utils imagemagick python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
    fonts-noto-cjk iproute2 util-linux libcap2-bin
  )
  # weston: a headless Wayland compositor, for the end-to-end test of the bar on a Wayland desktop.
  # ethtool: the real-TCP test turns the segmentation offloads of its veth pairs off.
  # e2fsprogs: mkfs.ext2, for the file writers' tests on a small file system without fallocate.
  if [ "${1:-}" = test ]; then pkgs+=(clang libclang-rt-14-dev gdb weston ethtool e2fsprogs); fi
  # Nothing to do when every package is there already: a second copy of the suite in another
  # clone, or a rerun, then neither waits for the package manager nor depends on it.
  if dpkg-query -W -f='${Status}\n' "${pkgs[@]}" 2>/dev/null | grep -qv '^install ok installed$' ||
     [ "$(dpkg-query -W -f='${Status}\n' "${pkgs[@]}" 2>/dev/null | wc -l)" -ne "${#pkgs[@]}" ]; then
    # Two copies installing at once would meet apt's locks and fail: they take turns, and
    # wait for any other user of the package manager too.
    as_root flock /var/lock/quillbar-apt.lock env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=600 update -q
    as_root flock /var/lock/quillbar-apt.lock env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${pkgs[@]}"
  fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# A user's build: Release optimises more than the tests' RelWithDebInfo, and gcc then warns
# about things (format truncation) that it cannot see at -O2 with debug info. Our targets,
# tests included, build with -Werror, so such a warning fails here; nothing is run.
build_release() {
  local dir="$root/build-release"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build "$dir" -j "$jobs"
}

# Makes (or refreshes) the demo folder and starts the bar in it. The demo has its own Wine
# prefix: the skin lookup reads, and may add the game's key to, a registry file, which must
# be the demo's and never the player's ~/.wine.
start_demo() {
  local folder=$1 binary=$2
  python3 "$root/tools/make_demo_folder.py" "$folder"
  cd "$folder"
  export WINEPREFIX="$folder/wineprefix"
  exec "$binary"
}

# The end-to-end tests source this file for start_demo alone.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi

case "${1:-}" in
  run)
    install_deps
    configure_and_build "$build"
    start_demo "$root/demo" "$build/quillbar"
    ;;
  test)
    install_deps test
    configure_and_build "$build"
    # Every stage runs, whatever the one before found; the command fails if any did.
    status=0
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" || status=1
    build_release || { echo "quillbar.sh test: the Release build failed" >&2; status=1; }
    bash "$root/tools/sanitizer_tests.sh" || status=1
    [ "$status" = 0 ] || echo "quillbar.sh test: FAILED (see the stages above)" >&2
    exit "$status"
    ;;
  *)
    echo "usage: bash tools/quillbar.sh run|test" >&2
    exit 2
    ;;
esac
