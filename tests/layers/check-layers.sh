#!/usr/bin/env bash
# Includes point down only: a folder of src/ includes its own headers and those of lower
# layers, never a peer's or a higher one's; the window-free folders include no JUCE GUI module.
# Usage: check-layers.sh SOURCE_DIR
set -euo pipefail

src="${1:?usage: check-layers.sh SOURCE_DIR}/src"
declare -A rank=([base]=0 [dsp]=1 [engine]=2 [presets]=3 [processor]=3 [export]=4 [cli]=5 [ui]=6 [app]=7)
windowFree=(base dsp engine presets processor export cli)
failures=0

for folder in "$src"/*/; do
  name="$(basename "$folder")"
  [ -n "${rank[$name]+x}" ] || { echo "LAYER FAILURE: src/$name has no layer in this check"; failures=1; continue; }
  while IFS=: read -r file target; do
    [ "$target" = "$name" ] && continue
    if [ -z "${rank[$target]+x}" ] || [ "${rank[$target]}" -ge "${rank[$name]}" ]; then
      echo "LAYER FAILURE: ${file#"$src"/} includes $target/ (layer ${rank[$target]:-?} is not below $name, ${rank[$name]})"
      failures=1
    fi
  done < <(grep -rHoE '^#include "[a-z]+/' "$folder" | sed -E 's/:#include "/:/; s#/$##')
done

for name in "${windowFree[@]}"; do
  [ -d "$src/$name" ] || continue
  if hits="$(grep -rlE '#include <juce_gui_(basics|extra)|#include <juce_opengl' "$src/$name")"; then
    echo "LAYER FAILURE: window classes in src/$name: $hits"
    failures=1
  fi
done

[ "$failures" -eq 0 ] && echo "LAYERS PASSED"
exit "$failures"
