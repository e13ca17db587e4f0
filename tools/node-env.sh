# Sourced: a Node.js that the page's tools accept, on the path.
NODE_HOME="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node"
# Vite 8's engines field: ^20.19.0 || >=22.12.0.
NODE_RANGE_TEXT="^20.19.0 or >=22.12.0"
NODE_PINNED=22.24.0
NPM_PINNED=10.9.11
# Registry integrity of the pinned packages, checked again after npm fetched them.
declare -A NODE_INTEGRITY=(
  [x64]="sha512-vZYPlB3Ivt4JXaj4/JyQy3FOgL8BrEwEoNMhjDA5NgzfkuuoYq3alI41jqdAMjOXbTp1Uc4mLtkU4YJFeVkKIw=="
  [arm64]="sha512-+QnrFxw9BR1/ucZqYz0vDhgTJ3twG6NC0w3zzOVRdeJvSGgE09t+FWRzTz2IRL2eNUkYx22WFoA28DKqe9mLHg=="
)
NPM_INTEGRITY="sha512-PakPh1DVnNuaxWehZ9dDQcvBAmpJq7knHiDWKGSxT58V11cDVCZzLh2N+pjMUaT2aKbjzfpbgtc8MXMegN7IjA=="

case ":$PATH:" in *":$NODE_HOME/bin:"*) ;; *) export PATH="$NODE_HOME/bin:$PATH" ;; esac

# True when the given node binary is one the tools accept.
node_suitable() {
  local v
  v=$("$1" --version 2>/dev/null) || return 1
  v=${v#v}
  local major=${v%%.*} rest=${v#*.}
  local minor=${rest%%.*}
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  if ((major == 20)); then
    ((minor >= 19))
  elif ((major == 22)); then
    ((minor >= 12))
  else
    ((major > 22))
  fi
}

sri_of() { printf 'sha512-%s' "$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }

ensure_node() {
  local found
  found=$(command -v node || true)
  if [ -n "$found" ] && node_suitable "$found" && command -v npm >/dev/null; then return 0; fi

  local arch
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *)
      echo "install-deps: Node.js $NODE_RANGE_TEXT is needed (found ${found:-none}), and no pinned build exists for $(uname -m)" >&2
      return 1
      ;;
  esac
  # npm itself fetches the packages; Debian's npm (with its nodejs 18) is enough for that.
  if ! command -v npm >/dev/null; then
    local SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  local tmp
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && npm pack --silent "node-linux-$arch@$NODE_PINNED" "npm@$NPM_PINNED" >/dev/null); then
    rm -rf "$tmp"
    echo "install-deps: Node.js $NODE_RANGE_TEXT is needed (found ${found:-none}), and the npm registry did not give node-linux-$arch@$NODE_PINNED" >&2
    return 1
  fi
  local node_tgz="$tmp/node-linux-$arch-$NODE_PINNED.tgz" npm_tgz="$tmp/npm-$NPM_PINNED.tgz"
  if [ "$(sri_of "$node_tgz")" != "${NODE_INTEGRITY[$arch]}" ] || [ "$(sri_of "$npm_tgz")" != "$NPM_INTEGRITY" ]; then
    rm -rf "$tmp"
    echo "install-deps: the fetched Node.js or npm package does not match its pinned integrity" >&2
    return 1
  fi
  rm -rf "$NODE_HOME.new"
  mkdir -p "$NODE_HOME.new/lib/node_modules/npm"
  tar -xzf "$node_tgz" -C "$NODE_HOME.new" --strip-components=1 package/bin package/LICENSE
  tar -xzf "$npm_tgz" -C "$NODE_HOME.new/lib/node_modules/npm" --strip-components=1
  for tool in npm npx; do
    printf '#!/bin/sh\nexec "$(dirname "$0")/node" "$(dirname "$0")/../lib/node_modules/npm/bin/%s-cli.js" "$@"\n' \
      "$tool" >"$NODE_HOME.new/bin/$tool"
    chmod +x "$NODE_HOME.new/bin/$tool"
  done
  rm -rf "$tmp" "$NODE_HOME"
  mv "$NODE_HOME.new" "$NODE_HOME"
  hash -r
  node_suitable "$NODE_HOME/bin/node" || {
    echo "install-deps: the pinned Node.js $NODE_PINNED does not run here" >&2
    return 1
  }
  echo "install-deps: using Node.js $NODE_PINNED from $NODE_HOME"
}
