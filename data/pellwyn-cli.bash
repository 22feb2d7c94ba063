# bash completion for pellwyn-cli: commands, options, recorders, folders and image files.
_pellwyn_cli() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="" command="" i
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      recorders|burn|burn-image|erase|verify|check|save-image|scan|copy|eject) command="${COMP_WORDS[i]}"; break ;;
    esac
  done
  COMPREPLY=()
  local IFS=$'\n'
  case "$prev" in
    -r|--recorder|--to|--from)
      # The recorders' numbers and addresses, as the program lists them.
      COMPREPLY=($(compgen -W "$(pellwyn-cli recorders 2>/dev/null | cut -f1,3 | tr '\t' '\n')" -- "$cur"))
      return ;;
    --volume|--retries) return ;;
  esac
  local options="--quiet"$'\n'"--help"
  case "$command" in
    "") COMPREPLY=($(compgen -W $'recorders\nburn\nburn-image\nerase\nverify\ncheck\nsave-image\nscan\ncopy\neject\n--help\n--version\n--quiet' -- "$cur"))
        return ;;
    burn) options+=$'\n--recorder\n--volume\n--finalize\n--verify\n--simulate' ;;
    burn-image) options+=$'\n--recorder\n--finalize\n--verify\n--simulate\n--overwrite' ;;
    erase) options+=$'\n--recorder\n--full' ;;
    verify|check|eject) options+=$'\n--recorder' ;;
    save-image|scan) options+=$'\n--recorder\n--retries' ;;
    copy) options+=$'\n--to\n--from\n--verify' ;;
  esac
  if [[ "$cur" == -* || "$command" != burn && "$command" != burn-image && "$command" != save-image && "$command" != verify ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ "$command" == burn-image || "$command" == save-image ]]; then
    # An image is known by its content, not its name: every file.
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
  else
    COMPREPLY=($(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null
  fi
}
complete -F _pellwyn_cli pellwyn-cli
