# shellcheck shell=bash
# The Debian package's build and the checks of what it installs; sourced by
# script/package-check and script/package-check-fresh (which define fail).

# zx_build_deb BUILD_DIR: builds the program and its documents, makes the
# package with cpack and sets deb to its path.
zx_build_deb() {
  local build=$1
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zephrix-updater zx_install_docs >/dev/null
  rm -f "$build"/zephrix-updater_*.deb
  (cd "$build" && cpack -G DEB) | grep "package:"
  deb=$(ls "$build"/zephrix-updater_*.deb)
}

# zx_deb_files: the files (not folders) the package holds, one a line.
zx_deb_files() {
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$'
}

# zx_check_installed ROOT: the desktop entry, the icons and the manual page the
# package put below ROOT ("" for this system).
zx_check_installed() {
  local root=$1 px page warnings
  desktop-file-validate "$root/usr/share/applications/zephrix-updater.desktop" &&
    echo "desktop entry: valid"
  for px in 16 32 48; do
    file -b "$root/usr/share/icons/hicolor/${px}x${px}/apps/zephrix-updater.png" |
      grep -q "$px x $px" || fail "icon ${px}x${px}"
  done
  echo "icons: 16x16, 32x32, 48x48"
  page=$root/usr/share/man/man1/zephrix-updater.1.gz
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man zephrix-updater: $warnings"
  echo "manual page: $(MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l) lines, no warnings"
}
