#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the demo and the tests need. Safe to run again:
# only missing packages are installed. Uses apt-get as root, sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  libsqlite3-dev sqlite3 libpq-dev libcurl4-openssl-dev libzip-dev zip unzip
  libpugixml-dev libcpp-httplib-dev libssl-dev openssl nlohmann-json3-dev libgtest-dev libsodium-dev
  python3-pyftpdlib python3-openssl python3-cryptography python3-dbfread strace
  xvfb xauth fonts-dejavu-core fonts-liberation qt6-translations-l10n
  postgresql pgbouncer haproxy iproute2 gdal-bin bc time
  help2man lintian dpkg-dev fakeroot file faketime
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: todos os pacotes já estão instalados."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "setup: instalando ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
