#!/bin/sh
# Installs every Debian package the build, the tests and the main job need.
# Idempotent: packages already present are left alone.
set -eu
PKGS="build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu libc6-dev-mipsel-cross qemu-user
  libtoml11-dev libfmt-dev zlib1g-dev liblzma-dev libflac-dev libzstd-dev
  genisoimage xorriso xdelta3 mame-tools tcc clang libclang-rt-14-dev libstb-dev ffmpeg zip
  libsdl2-dev xvfb xauth x11-apps xdotool
  libgl-dev libgl1-mesa-dri
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslang-tools spirv-tools
  libimgui-dev libfreetype-dev fonts-lato fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji fonttools openbox
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
