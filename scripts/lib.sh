# Shared by the set-up commands: makes sure the Debian packages a step needs
# are installed, then configures and builds one build tree.

# Packages every build and test needs.
RINGHOLD_PACKAGES="g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libtelnet-dev python3 python3-serial dpkg-dev file"
# The fuzz targets (clang with its libFuzzer runtime) and the memcheck pass.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES clang libclang-rt-14-dev valgrind"
# ringhold-bridge: nasm assembles its DOS side, and its tests run a DOS host
# under DOSBox.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES nasm dosbox"

ringhold_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# ensure_packages PKG...: installs what is missing when run as root;
# otherwise names the missing packages and stops.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are needed: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_tree DIR CMAKE-ARGS...: configures and builds DIR.
build_tree() {
  local dir=$1
  shift
  cmake -S "$(ringhold_root)" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
