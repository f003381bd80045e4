# Shared by scripts/run, scripts/test and bench/run: the Debian packages each
# needs, installed only when missing, and the configure-and-build step.

JEXO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building and running Jexo needs (ca-certificates: the authorities an
# https:// background picture's server is checked against).
JEXO_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libqt6opengl6-dev
    libmpv-dev libavformat-dev libfontconfig-dev
    ca-certificates
)

# What the tests add: the test framework, clang for the fuzz targets,
# clang-format for the formatting check, the locales the number-handling tests
# switch to, ffmpeg to make the media fixtures, an X server with software
# OpenGL for the video and night tests, node, npm and Chromium for the phone
# page's browser test, a session bus with the accessibility bus and pyatspi,
# through which the night test presses the operator's buttons, the X tools
# with which it finds and moves the program's windows, xrandr to split a screen
# into a laptop's and a TV's, and a window manager (openbox, with wmctrl to
# move, maximise and restore a window) that frames them as a desktop does;
# openssl serves https:// pictures under a certificate of the test's own.
JEXO_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev clang-format
    locales
    ffmpeg openssl
    xvfb xauth libgl1-mesa-dri
    nodejs npm chromium
    dbus-daemon at-spi2-core python3-pyatspi x11-utils x11-xserver-utils
    openbox wmctrl
)

# What the benchmarks add: wrk and nginx for the HTTP comparisons.
JEXO_BENCH_PACKAGES=(libbenchmark-dev wrk nginx)

# The names installed packages answer to: their own and the ones they provide
# (a nodejs package that bundles npm provides "npm", and conflicts with it).
jexo_installed_names() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
        awk '$1 ~ /^[ih]i/ { $1 = ""; gsub(/\([^)]*\)/, ""); gsub(/[:,]/, " "); print }' |
        tr -s ' ' '\n' | sed '/^$/d' | sort -u
}

jexo_install_packages() {
    local missing=()
    local pkg
    local installed
    installed="$(jexo_installed_names)"
    for pkg in "${JEXO_PACKAGES[@]}" "$@"; do
        if ! grep -qxF "$pkg" <<<"$installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    jexo_apt_get update -q
    jexo_apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# jexo_apt_get ARGS...: apt-get as root, waiting up to ten minutes while another
# program (an unattended upgrade, another install) holds one of apt's locks.
# apt-get waits for dpkg's lock when told to, but fails at once on the lock of
# the package lists or of the download folder: it is then run again.
jexo_apt_get() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    local deadline=$((SECONDS + 600))
    local log
    log="$(mktemp)"
    while true; do
        if $sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
            apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1 | tee "$log"; then
            rm -f "$log"
            return 0
        fi
        if ! grep -qE "Could not get lock|Unable to lock" "$log" || [ "$SECONDS" -ge "$deadline" ]; then
            rm -f "$log"
            return 1
        fi
        echo "Another program holds apt's lock; trying again in 10 seconds."
        sleep 10
    done
}

# jexo_ensure_locale NAME: generates a locale such as de_DE.UTF-8 when it is
# missing, so that tests can check number handling under a comma-decimal locale.
jexo_ensure_locale() {
    local name="$1"
    local wanted
    wanted="$(echo "$name" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
    if locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qx "$wanted"; then
        return 0
    fi
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo localedef -i "${name%%.*}" -f UTF-8 "$name" || echo "Could not generate $name; its tests are skipped."
}

# jexo_build_bench: the benchmarks' one build, -O2 with the desktop side, shared
# by bench/run and every comparison script so that none reconfigures it.
jexo_build_bench() {
    jexo_build build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
        -DJEXO_BUILD_TESTS=OFF -DJEXO_BUILD_BENCH=ON -DJEXO_BUILD_PLATFORM=ON
}

# jexo_build DIR [cmake options...]
jexo_build() {
    local dir="$1"
    shift
    cmake -S "$JEXO_ROOT" -B "$JEXO_ROOT/$dir" -G Ninja "$@"
    cmake --build "$JEXO_ROOT/$dir"
}
