# bash completion for tune: the commands, then each command's options and
# files. Installed as share/bash-completion/completions/tune.
_tune() {
  local cur prev command options
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=${COMP_WORDS[1]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "convert render play info pack unpack demo program --help --version" -- "$cur"))
    return
  fi
  case $prev in
    --effort) COMPREPLY=($(compgen -W "auto quick thorough" -- "$cur")); return ;;
    --order|--volume|--frames|--seconds) return ;;
  esac
  case $command in
    convert) options="-o --output --pack --strict --effort --help" ;;
    render) options="-o --output --frames --seconds --order --volume --help" ;;
    play) options="--order --volume --seconds --shuffle --loop --quiet --patterns --help" ;;
    info) options="--json --packed-size --help" ;;
    pack) options="--effort --help" ;;
    unpack) options="--help" ;;
    demo) options="-o --output --song --image --help" ;;
    program) options="-o --output --program --data --help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _tune tune
