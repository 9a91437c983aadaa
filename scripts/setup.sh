# Sourced by ./run and ./test: installs what is missing, configures and builds.
# Nothing is installed when everything is there already.

OC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OC_BUILD=${OC_BUILD:-$OC_ROOT/build}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

oc_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# oc_install_packages FILE...: installs every package listed in the files that is not installed yet.
oc_install_packages() {
    local missing=() pkg
    while read -r pkg; do
        [ -z "$pkg" ] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < <(grep -hv '^\s*#' "$@" | tr -s ' \t' '\n' | sed '/^$/d')
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Instalando paquetes: ${missing[*]}"
        oc_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
        oc_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# oc_build [BUILD_TYPE] [extra cmake args...]
oc_build() {
    local type=${1:-Debug}
    shift || true
    cmake -S "$OC_ROOT" -B "$OC_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$OC_BUILD" -j"$(nproc)"
}
