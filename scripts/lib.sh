# Shared by the set-up commands: makes sure the Debian packages a step needs
# are installed, then configures and builds one build tree.

# What building the programs needs (cmake -DRINGHOLD_TESTS=OFF): the
# compiler, cmake and make, libtelnet (found by pkg-config) for the RFC 2217
# line, and nasm, which assembles ringhold-bridge's DOS side.
RINGHOLD_BUILD_PACKAGES="g++ cmake make pkg-config libtelnet-dev nasm"
# The demo (scripts/run-demo): the build, and Debian's python3 with pyserial
# for the simulated modem; --dosbox adds DOSBox, --person a telnet client.
RINGHOLD_DEMO_PACKAGES="$RINGHOLD_BUILD_PACKAGES python3 python3-serial"
RINGHOLD_DEMO_DOSBOX_PACKAGES="dosbox"
RINGHOLD_DEMO_PERSON_PACKAGES="telnet"
# The test command (scripts/run-tests): the demo's, and GoogleTest, Google
# Benchmark and the tools of the package check.
RINGHOLD_PACKAGES="$RINGHOLD_DEMO_PACKAGES libgtest-dev libgmock-dev libbenchmark-dev dpkg-dev file"
# The fuzz targets (clang with its libFuzzer runtime) and the memcheck pass.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES clang libclang-rt-14-dev valgrind"
# ringhold-bridge's tests run a DOS host under DOSBox.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES $RINGHOLD_DEMO_DOSBOX_PACKAGES"
# libfaketime, which steps the wall clock under a running door in the
# end-to-end tests.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES faketime"
# Debian's ser2net, which the end-to-end tests run (as an ordinary process
# of their own) in front of the simulated modem.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES ser2net"
# Debian's checkers of the package (lintian) and of the programs
# (hardening-check, in devscripts, whose checkbashisms checks the example
# node's door script).
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES lintian devscripts"
# systemd-analyze, which scripts/check-package runs on the bridge's unit; a
# container's Debian 12 may lack it.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES systemd"
# strace, which records the system calls of the bridge in its unit's
# sandbox for a test.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES strace"
# logrotate, which rotates a log with the example node's stanza in a test.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES logrotate"
# setfacl, with which the bridge's tests give node files ACLs.
RINGHOLD_PACKAGES="$RINGHOLD_PACKAGES acl"

# Packages whose service Debian enables and starts on install, which the
# scripts install with it off, as PACKAGE, or PACKAGE:UNIT where the
# systemd unit is not PACKAGE's own service (see service_off). ser2net's
# own configuration (/etc/ser2net.yaml) would serve the machine's first
# serial ports to every local user on TCP ports 2000 and 2001, and the
# tests start ser2net themselves with a configuration of their own.
# logrotate would rotate the machine's logs every day (logrotate.timer, or
# /etc/cron.daily/logrotate where systemd does not run), and the test runs
# it on a configuration of its own. cron, which Debian's logrotate brings
# where neither cron nor systemd-sysv is installed, would run the daily jobs.
RINGHOLD_SERVICES_OFF="ser2net logrotate:logrotate.timer cron"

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

# ensure_packages PKG...: installs what is missing when run as root, with
# no service started (install_without_starts) and the service of each
# package of RINGHOLD_SERVICES_OFF that the install brought (named or as a
# dependency, also when the install fails part-way) turned off; otherwise
# names the missing packages and stops. What is installed already is left
# as it is.
ensure_packages() {
  local missing=() absent=()
  local pkg entry status=0
  for pkg in "$@"; do
    installed_version "$pkg" >/dev/null || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  need_root "These Debian packages are needed: ${missing[*]}" \
    "apt-get update && apt-get install ${missing[*]}"
  for entry in $RINGHOLD_SERVICES_OFF; do
    installed_version "${entry%%:*}" >/dev/null || absent+=("$entry")
  done
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  install_without_starts "${missing[@]}" || status=$?
  for entry in ${absent[@]+"${absent[@]}"}; do
    if installed_version "${entry%%:*}" >/dev/null; then service_off "$entry" || status=$?; fi
  done
  return "$status"
}

# install_without_starts PKG...: apt-get install with a policy-rc.d that
# refuses every start (exit 101, which invoke-rc.d and deb-systemd-invoke
# obey), so that no package's service starts during the install. A
# policy-rc.d that was there is put back after, also when the install fails
# or is interrupted; none is left where there was none.
install_without_starts() (
  policy=/usr/sbin/policy-rc.d
  saved=
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    saved=$(mktemp "$policy.ringhold-saved.XXXXXX")
    cp -a --remove-destination "$policy" "$saved"
  fi
  restore() {
    if [ -n "$saved" ]; then mv -f "$saved" "$policy"; else rm -f "$policy"; fi
  }
  trap restore EXIT
  printf '#!/bin/sh\n# ringhold scripts/lib.sh: no service starts during its install.\nexit 101\n' \
    >"$policy.ringhold-new"
  chmod 755 "$policy.ringhold-new"
  mv -f "$policy.ringhold-new" "$policy"
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
)

# service_off PACKAGE[:UNIT]: the service of PACKAGE, a package just
# installed, neither runs nor starts by itself. Where systemd runs:
# systemctl disable --now UNIT (PACKAGE's own service when none is named).
# Otherwise: its init script's start links removed (update-rc.d PACKAGE
# disable); or, for a package whose periodic job is a script of
# /etc/cron.daily, that script made not executable, which run-parts (cron's
# daily run) passes over.
service_off() {
  local package=${1%%:*} unit=${1#*:} command out
  local daily=/etc/cron.daily/$package
  if [ -d /run/systemd/system ]; then
    command=(systemctl disable --now "$unit")
  elif [ -e "/etc/init.d/$package" ]; then
    command=(update-rc.d "$package" disable)
  elif [ -e "$daily" ]; then
    command=(chmod a-x "$daily")
  else
    echo "$package has neither an init script nor a daily job here: its service may be on" >&2
    return 1
  fi
  out=$("${command[@]}" 2>&1) ||
    { echo "$out" >&2; echo "${command[*]} failed: $package's service may be on" >&2; return 1; }
  echo "$package's service is off (${command[*]}); the tests start what they need themselves"
}

# private_tmp DIR COMMAND...: COMMAND in a mount namespace of its own in
# which /tmp is an empty tmpfs mounted read-only, so that a write to the
# machine's /tmp fails loudly, but for one directory in it,
# /tmp/ringhold-other-users, bound from DIR (made sticky and writable by
# all) and named by RINGHOLD_OTHER_USERS_TMPDIR: where the tests put what
# they hand another user, whom the build tree may be closed to (root's home
# is 0700). The mounts need root: without it COMMAND runs as it is, and
# that is said.
private_tmp() {
  local other_users=$1
  shift
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: $1 runs with this machine's /tmp (no mount namespace of its own)" >&2
    "$@"
    return
  fi
  mkdir -p "$other_users"
  chmod 1777 "$other_users"
  RINGHOLD_OTHER_USERS_TMPDIR=/tmp/ringhold-other-users \
    unshare -m --propagation private sh -c '
      set -e
      mount -t tmpfs -o mode=0755,size=64k ringhold-no-tmp /tmp
      mkdir /tmp/ringhold-other-users
      mount --bind "$1" /tmp/ringhold-other-users
      mount -o remount,ro /tmp
      shift
      exec "$@"' sh "$other_users" "$@"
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
