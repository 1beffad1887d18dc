#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing:
# as root directly, else through sudo. Without either it names the packages
# and the command that installs them, and fails.
set -euo pipefail
packages=(build-essential cmake ninja-build ccache qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev socat poppler-utils xvfb xauth dbus-daemon xdg-utils
          openbox xdotool x11-apps x11-utils netpbm libxcb1-dev x11-xkb-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These Debian packages are missing and this user can neither install them nor use sudo:" >&2
      echo "  ${missing[*]}" >&2
      echo "Install them as root, then run this again:" >&2
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    SUDO=sudo
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
