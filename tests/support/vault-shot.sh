#!/bin/sh
# Renders one screen over the vault's secrets, inside the private Secret Service that
# with-secret-service.sh starts: HOME and the XDG folders become the given copy of the fixture
# home, the secrets of SECRETS (lines of name, description and value, tab-separated) are stored
# with secret-tool as the application stores them, then Varno writes the shot.
#   tests/support/with-secret-service.sh tests/support/vault-shot.sh HOME SECRETS VARNO SCREEN PNG
set -eu

home=$1
secrets=$2
varno=$3
screen=$4
png=$5

export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache"

tab=$(printf '\t')
# Split by hand: read would run two tabs together and shift an empty description's value into it.
while IFS= read -r line; do
  name=${line%%"$tab"*}
  rest=${line#*"$tab"}
  description=${rest%%"$tab"*}
  value=${rest#*"$tab"}
  [ -n "$name" ] || continue
  printf '%s' "$value" | secret-tool store --label="$name" xdg:schema app.varno.vault \
    account "$name" form local comment "$description"
done <"$secrets"

exec "$varno" --screen "$screen" --shot "$png"
