# Installs the Debian packages named as arguments that are not installed yet.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev libgtest-dev libsndfile1-dev libasound2-dev
  libasound2-plugins espeak-ng libxcb1-dev libx11-dev)
TEST_PACKAGES=(clang-format xvfb xauth xdotool x11-utils libxtst-dev libx11-dev clang libclang-rt-14-dev imagemagick chromium python3
  libxdamage-dev)

# The locale sources from which the number tests make a locale that writes a decimal comma.
TEST_PACKAGES+=(locales)

# The records server (server/): HTTP, JSON, secrets, the two databases; its tests run a
# throwaway PostgreSQL cluster and nginx in front of it with a scratch certificate.
BUILD_PACKAGES+=(pkg-config libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libsqlite3-dev libpq-dev)
TEST_PACKAGES+=(postgresql nginx-light openssl)

# tools/package: dpkg-shlibdeps finds the libraries the programs need; the tests run lintian on the
# package.
PACKAGE_PACKAGES=(dpkg-dev file)
TEST_PACKAGES+=(dpkg-dev file lintian binutils)

# Window managers the window is tried under, and the D-Bus session xfwm4 reads its settings over.
TEST_PACKAGES+=(openbox xfwm4 metacity dbus-bin)
# The toolkit's Wayland platform, on which the program runs in a Wayland session without XWayland.
BUILD_PACKAGES+=(qt6-wayland)
# A Wayland compositor with Xwayland for the tests' start in a Wayland session.
TEST_PACKAGES+=(weston xwayland)

# The player's sound-server client (headers; the player loads the library itself), a real
# PulseAudio for the player's test that plays through one, and paplay and aplay, which
# bench/play_latency measures beside the player.
BUILD_PACKAGES+=(libpulse-dev)
TEST_PACKAGES+=(pulseaudio pulseaudio-utils alsa-utils)

# The browser edition: emscripten (its JavaScript optimiser needs node-acorn) and node with npm for
# the tests that drive Chromium. A machine whose node comes from elsewhere (NodeSource's package
# carries npm and conflicts with Debian's) keeps it.
WEB_PACKAGES=(emscripten node-acorn)
TEST_PACKAGES+=("${WEB_PACKAGES[@]}" espeak-ng)
if ! command -v npm >/dev/null 2>&1; then
  TEST_PACKAGES+=(nodejs npm)
fi

# The program's icon is drawn in SVG and rendered to its PNG sizes at build time; the tests
# validate the desktop entries and start a study folder's launcher as GLib's file managers do.
BUILD_PACKAGES+=(librsvg2-bin)
TEST_PACKAGES+=(desktop-file-utils libglib2.0-bin)

# The Windows build (build-windows/, cmake/MinGW64.cmake): mingw-w64 with POSIX threads, GoogleTest's
# sources built with it, and 64-bit Wine, under which its tests run.
BUILD_PACKAGES+=(g++-mingw-w64-x86-64-posix googletest)
TEST_PACKAGES+=(wine64 wine)
# tools/package-windows: the zip of the program folder and the NSIS installer.
PACKAGE_PACKAGES+=(zip nsis)
TEST_PACKAGES+=(zip nsis)
