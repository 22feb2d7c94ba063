# bash completion for pellwyn-cli: commands, options, recorders and folders.
_pellwyn_cli() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="" command="" i
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      recorders|burn|erase|verify|check|eject) command="${COMP_WORDS[i]}"; break ;;
    esac
  done
  COMPREPLY=()
  local IFS=$'\n'
  case "$prev" in
    -r|--recorder)
      # The recorders' numbers and addresses, as the program lists them.
      COMPREPLY=($(compgen -W "$(pellwyn-cli recorders 2>/dev/null | cut -f1,3 | tr '\t' '\n')" -- "$cur"))
      return ;;
    --volume) return ;;
  esac
  local options="--quiet"$'\n'"--help"
  case "$command" in
    "") COMPREPLY=($(compgen -W $'recorders\nburn\nerase\nverify\ncheck\neject\n--help\n--version\n--quiet' -- "$cur"))
        return ;;
    burn) options+=$'\n--recorder\n--volume\n--finalize\n--verify\n--simulate' ;;
    erase) options+=$'\n--recorder\n--full' ;;
    verify|check|eject) options+=$'\n--recorder' ;;
  esac
  if [[ "$cur" == -* || "$command" != burn && "$command" != verify ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null
  fi
}
complete -F _pellwyn_cli pellwyn-cli
