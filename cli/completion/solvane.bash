# bash completion for solvane

# The plug-ins in the folders solvane searches, by file name without its
# extension (a name --plugin takes); no plug-in is loaded for this.
_solvane_plugin_names() {
  local IFS=: folder
  local folders="${VST_PATH:-}:${LXVST_PATH:-}:${CLAP_PATH:-}:${VST3_PATH:-}:${LV2_PATH:-}"
  folders+=":$HOME/.vst:$HOME/.lxvst:$HOME/.clap:$HOME/.vst3:$HOME/.lv2"
  folders+=":/usr/local/lib/vst:/usr/local/lib/lxvst:/usr/local/lib/clap:/usr/local/lib/vst3:/usr/local/lib/lv2"
  folders+=":/usr/lib/vst:/usr/lib/lxvst:/usr/lib/clap:/usr/lib/vst3:/usr/lib/lv2"
  for folder in $folders; do
    [[ -n $folder && -d $folder ]] || continue
    find "$folder" -maxdepth 4 \( -name '*.vst3' -o -name '*.lv2' \) -prune -printf '%f\n' -o \
      \( -name '*.so' -o -name '*.clap' -o -name '*.vst' \) -printf '%f\n' 2>/dev/null
  done | sed -E 's/\.(so|clap|vst|vst3|lv2)$//' | sort -u
}

_solvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="render ir info list demo batch"
  local effect="--plugin --preset --param --regen --derez --filter --earlyrf --early-rf --predlay --predelay --dry-wet --drywet"
  local command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in render|ir|info|list|demo|batch) command=$word; break ;; esac
  done

  case $prev in
    --plugin)
      COMPREPLY=($(compgen -f -X '!*.so' -- "$cur") $(compgen -f -X '!*.clap' -- "$cur") $(compgen -d -- "$cur"))
      [[ $cur == */* ]] || COMPREPLY+=($(compgen -W "$(_solvane_plugin_names)" -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    --preset) COMPREPLY=($(compgen -f -X '!*.fx[pb]' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --save-preset) COMPREPLY=($(compgen -f -X '!*.fxp' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --plot) COMPREPLY=($(compgen -f -X '!*.png' -- "$cur") $(compgen -f -X '!*.svg' -- "$cur") $(compgen -d -- "$cur")); return ;;
    -o|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --precision) COMPREPLY=($(compgen -W "32 64" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "pcm16 pcm24 pcm32 float double" -- "$cur")); return ;;
    --tail) COMPREPLY=($(compgen -W "auto" -- "$cur")); return ;;
    --results) COMPREPLY=($(compgen -f -X '!*.jsonl' -- "$cur") $(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --dither) COMPREPLY=($(compgen -W "tpdf none" -- "$cur")); return ;;
    --voicing-rate|--rate) COMPREPLY=($(compgen -W "44100 48000 88200 96000" -- "$cur")); return ;;
    --param|--regen|--derez|--filter|--earlyrf|--early-rf|--predlay|--predelay|--dry-wet|--drywet|--block|-j|--jobs|--gain|--timeout|--scheduler|--workers|--seed)
      return ;;
  esac

  local options
  case $command in
    "") COMPREPLY=($(compgen -W "$commands --help -V --version" -- "$cur")); return ;;
    render) options="$effect -o --output-dir -j --jobs --save-preset --precision --block --tail --format --gain --normalize --dither --mono-mix --voicing-rate -q --quiet --json --help" ;;
    ir) options="$effect --save-preset --precision --rate --block --tail --format --dither --plot --voicing-rate -q --quiet --json --help" ;;
    info) options="$effect --json --help" ;;
    list) options="--timeout --json --help" ;;
    demo) options="-q --quiet --help" ;;
    batch) options="--results --scheduler --workers --seed --serial --help" ;;
  esac
  if [[ $cur == -* || $command == info || $command == list ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
  fi
}
complete -F _solvane solvane
