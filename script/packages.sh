# Debian packages the build, the tests and the demo need; sourced by script/*.
ZX_PACKAGES=(
  cmake g++ make pkg-config
  zlib1g-dev libminizip-dev libpng-dev libfreetype-dev libsdl2-dev libgl-dev
  fonts-dejavu-core
  python3-pil  # tools/make_art.py draws the interface images in resources/
  libgtest-dev
  clang
  nginx-light
  python3 zip unzip time
  util-linux  # setpriv: an end-to-end test runs the updater as another user
  man-db  # man -l: the manual page is set without warnings (tests/install)
  desktop-file-utils  # desktop-file-validate: the installed desktop entry (tests/install)
  # The window's tests: a private X server, Mesa's software OpenGL, input and
  # screenshots; the benchmark's peer window (Dear ImGui on SDL2 + OpenGL 2).
  xvfb xauth libgl1-mesa-dri libx11-dev x11-utils xdotool imagemagick
  libimgui-dev
)

zx_install_packages() {
  local missing=() p
  for p in "${ZX_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
}
