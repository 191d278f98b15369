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
  libasound2-plugins espeak-ng)
TEST_PACKAGES=(xvfb xauth xdotool x11-utils libxtst-dev libx11-dev clang libclang-rt-14-dev imagemagick chromium python3
  libxdamage-dev)

# The records server (server/): HTTP, JSON, secrets, the two databases; its tests run a
# throwaway PostgreSQL cluster and nginx in front of it with a scratch certificate.
BUILD_PACKAGES+=(pkg-config libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libsqlite3-dev libpq-dev)
TEST_PACKAGES+=(postgresql nginx-light openssl)
