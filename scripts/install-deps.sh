#!/usr/bin/env bash
# Installs what building and testing Varnex needs, from Debian's packages.
# Does nothing when everything is already there.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev pkgconf g++-mingw-w64-i686 wine wine32:i386 binutils
          # the collector service's libraries
          libyaml-cpp-dev libmosquitto-dev libcpp-httplib-dev libssl-dev
          # the real servers and clients the tests start on loopback
          mosquitto mosquitto-clients prometheus ser2net nut-client
          # the UPS-listener benchmark compares against the open UPS daemon and its file driver
          nut-server
          # the template engine Home Assistant renders discovery templates with
          python3 python3-jinja2
          # the SNMP output: the agent library, and the master, trap receiver and tools its tests start
          libsnmp-dev snmpd snmp snmptrapd
          # the status page's test: a headless browser and its WebDriver
          chromium chromium-driver
          # load beside the timing-sensitive tests when they are run many times
          stress-ng
          # the Debian package: its tools and its judge
          dpkg-dev lintian curl)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
