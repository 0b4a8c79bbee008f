#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Arguments are package names, or "build" for what every build needs.
# Packages named as NAME:ARCH (i386, arm64, armhf) add that architecture first.
# As root it runs apt-get; otherwise it prints the one command to run.
set -euo pipefail

build_packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev libsndfile1-dev libcli11-dev nlohmann-json3-dev libplplot-dev plplot-driver-cairo libsoxr-dev
  dpf-source scdoc liblilv-dev libmpfr-dev python3-dev pybind11-dev python3-numpy)

wanted=()
for arg in "$@"; do
  if [[ $arg == build ]]; then wanted+=("${build_packages[@]}"); else wanted+=("$arg"); fi
done

# A name without an architecture means this machine's own (or "all"): with
# libgtest-dev:i386 beside libgtest-dev, dpkg-query reports both.
native=$(dpkg --print-architecture)
installed() {  # PKG
  local status arch
  while read -r status arch; do
    [[ $status == installed ]] && [[ $1 == *:* || $arch == "$native" || $arch == all ]] && return 0
  done < <(dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null || true)
  return 1
}

missing=()
for pkg in "${wanted[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0

add_arch=""
new_arches=()
for pkg in "${missing[@]}"; do
  [[ $pkg == *:* ]] || continue
  arch=${pkg##*:}
  [[ $arch == "$native" || $arch == all || " ${new_arches[*]} " == *" $arch "* ]] && continue
  dpkg --print-foreign-architectures | grep -qx "$arch" && continue
  new_arches+=("$arch")
  add_arch+="dpkg --add-architecture $arch && "
done

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages; run as root: ${add_arch}apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "installing: ${missing[*]}" >&2
for arch in "${new_arches[@]}"; do dpkg --add-architecture "$arch"; done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q -o DPkg::Lock::Timeout=900 >/dev/null
apt-get install -y -q -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}" >/dev/null
