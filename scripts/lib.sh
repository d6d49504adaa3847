# Shared by the set-up commands: makes sure the Debian packages a step needs
# are installed, then configures and builds one build tree.

# Packages every build and test needs.
RINGHOLD_PACKAGES="g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libtelnet-dev python3 python3-serial dpkg-dev file"
# The fuzz targets (clang with its libFuzzer runtime) and the memcheck pass.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES clang libclang-rt-14-dev valgrind"
# ringhold-bridge: nasm assembles its DOS side, and its tests run a DOS host
# under DOSBox.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES nasm dosbox"
# libfaketime, which steps the wall clock under a running door in the
# end-to-end tests.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES faketime"
# Debian's ser2net, which the end-to-end tests run (as an ordinary process
# of their own) in front of the simulated modem.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES ser2net"
# Debian's checkers of the package (lintian) and of the programs
# (hardening-check, in devscripts).
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES lintian devscripts"
# systemd-analyze, which scripts/check-package runs on the bridge's unit; a
# container's Debian 12 may lack it.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES systemd"
# strace, which records the system calls of the bridge in its unit's
# sandbox for a test.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES strace"

# The cross builds (scripts/run-cross): the architectures, and the Debian
# packages of the libraries each one's build links (those of the architecture).
RINGHOLD_CROSS_ARCHS="arm64 s390x"
RINGHOLD_CROSS_LIBRARIES="libgtest-dev libtelnet-dev zlib1g-dev"

ringhold_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# installed_version PKG: the version of PKG (NAME or NAME:ARCH) installed
# on this machine; fails when it is not installed.
installed_version() {
  local status
  status=$(dpkg-query -W -f='${Status}|${Version}' "$1" 2>/dev/null) || return 1
  [[ $status == "install ok installed|"* ]] || return 1
  echo "${status#*|}"
}

# need_root WHAT COMMAND...: stops a run without root that needs it, naming
# the command a root shell runs (prefix it with sudo in a user's shell).
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  echo "$1" >&2
  echo "Run as root (in a root shell as it stands, or with sudo in front):" >&2
  shift
  echo "  $*" >&2
  exit 1
}

# ensure_packages PKG...: installs what is missing when run as root;
# otherwise names the missing packages and stops.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    installed_version "$pkg" >/dev/null || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  need_root "These Debian packages are needed: ${missing[*]}" \
    "apt-get update && apt-get install ${missing[*]}"
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# cross_triplet ARCH: the GNU system type of a Debian architecture, the
# prefix of its cross compiler (arm64: aarch64-linux-gnu).
cross_triplet() {
  dpkg-architecture -a"$1" -qDEB_HOST_GNU_TYPE 2>/dev/null
}

# cross_library_versions ARCH: NAME:ARCH=VERSION of each package of
# RINGHOLD_CROSS_LIBRARIES that apt would fetch, one a line; fails when apt
# does not know one of them.
cross_library_versions() {
  local arch=$1 pkg version
  for pkg in $RINGHOLD_CROSS_LIBRARIES; do
    version=$(apt-cache policy "$pkg:$arch" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
    [ -n "$version" ] && [ "$version" != "(none)" ] || return 1
    echo "$pkg:$arch=$version"
  done
}

# ensure_cross_libraries ARCH DIR: the cross compiler for ARCH and qemu-user
# on this machine, and ARCH's libraries for a static build unpacked under
# DIR/root (DIR/root/usr/include, DIR/root/usr/lib/TRIPLET): Debian's
# multiarch packages of RINGHOLD_CROSS_LIBRARIES for ARCH, which apt fetches
# once dpkg knows the architecture. They are unpacked, not installed: the
# static link needs only their archives and headers, and installing them
# brings ARCH's C library, which must have the very version of this
# machine's. Debian 12's security archive has no s390x, so once this
# machine's libc6 has a security update no s390x one matches it.
ensure_cross_libraries() {
  local arch=$1 dir=$2 triplet
  triplet=$(cross_triplet "$arch")
  ensure_packages "g++-$triplet" qemu-user
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    need_root "The $arch build needs apt to know Debian's $arch packages." \
      "dpkg --add-architecture $arch && apt-get update"
    dpkg --add-architecture "$arch"
    apt-get update -qq >/dev/null
  fi
  local versions
  if ! versions=$(cross_library_versions "$arch"); then
    need_root "apt does not know all of these $arch packages: $RINGHOLD_CROSS_LIBRARIES" \
      "apt-get update"
    apt-get update -qq >/dev/null
    versions=$(cross_library_versions "$arch") ||
      { echo "apt has not all of these $arch packages: $RINGHOLD_CROSS_LIBRARIES" >&2; exit 1; }
  fi
  [ "$(cat "$dir/versions" 2>/dev/null)" = "$versions" ] && return 0
  echo "Fetching" $versions "..."
  rm -rf "$dir"
  mkdir -p "$dir/debs" "$dir/root"
  # shellcheck disable=SC2086 # one word a package
  (cd "$dir/debs" && apt-get download $versions) >"$dir/download.txt" 2>&1 ||
    { cat "$dir/download.txt" >&2; echo "apt-get download failed" >&2; exit 1; }
  local deb
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir/root"
  done
  echo "$versions" >"$dir/versions"
}

# build_tree DIR CMAKE-ARGS...: configures and builds DIR.
build_tree() {
  local dir=$1
  shift
  cmake -S "$(ringhold_root)" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
