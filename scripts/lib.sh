# Shared pieces of the scripts, sourced (never run):
#   . "$root/scripts/lib.sh"
# Every function prints its complaints with the calling script's name.

pelmo_me=$(basename "$0")

# pelmo_missing_packages PKG...: prints the packages of the list that are not
# installed, one per line.
pelmo_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# pelmo_wait_lab STATE_DIR LOG [PID]: waits up to 10 s for a pelmo-lab started
# with --state-dir STATE_DIR to be ready; when it does not get there (or the
# process PID ends first), shows its log and exits with status 1.
pelmo_wait_lab() {
  local state=$1 log=$2 pid=${3:-}
  for _ in $(seq 1 500); do
    [[ -e "$state/ready" ]] && return 0
    if [[ -n "$pid" ]] && ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.02
  done
  cat "$log" >&2
  echo "$pelmo_me: pelmo-lab did not start" >&2
  exit 1
}

# pelmo_json_value FILE KEY: the string value of KEY in a flat JSON file the
# lab writes (lab-urls.json, backend-urls.json).
pelmo_json_value() { sed -n "s/.*\"$2\": *\"\\([^\"]*\\)\".*/\\1/p" "$1" | head -n 1; }

# pelmo_wine_prefix PREFIX: the environment of a fresh, quiet Wine prefix in
# PREFIX (no Mono or Gecko installers, no menu entries; paths through a UTF-8
# locale whatever the caller has), made ready.
pelmo_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d" LC_ALL=C.UTF-8
  wineboot -i >/dev/null 2>&1 || wine cmd /c exit >/dev/null 2>&1 || true
}

# The current user's proxy switch as Wine's reg tool shows it; empty when the
# value is absent.
pelmo_proxy_value() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' /v ProxyEnable 2>/dev/null |
    tr -d '\r' | grep ProxyEnable || true
}

# pelmo_start_xvfb DIR: starts Xvfb on a free display (its number is written
# to DIR/display), exports DISPLAY and sets pelmo_xvfb_pid.
pelmo_start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  pelmo_xvfb_pid=$!
  for _ in $(seq 1 100); do [[ -s "$1/display" ]] && break; sleep 0.1; done
  [[ -s "$1/display" ]] || { echo "$pelmo_me: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$1/display")"
}
