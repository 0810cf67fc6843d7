# bash completion for tervale-daily: options, the values of --format, and file names
# for the inputs, the output and the table of --unwritten. Installed as
# share/bash-completion/completions/tervale-daily; source it by hand to try it.

_tervale_daily() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # bash splits "--format=csv" into "--format", "=", "csv".
  local option=
  if [[ $cur == = ]]; then
    option=$prev
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  else
    case $prev in
      -o | --output | --format | -j | --jobs | --chunk-size | --unwritten | --station | --from | --to) option=$prev ;;
    esac
  fi

  case $option in
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'fixed csv' -- "$cur")
      return
      ;;
    -o | --output | --unwritten)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -j | --jobs)
      mapfile -t COMPREPLY < <(compgen -W "$(nproc 2>/dev/null || echo 1)" -- "$cur")
      return
      ;;
    --chunk-size | --station | --from | --to)
      return
      ;;
  esac

  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if [[ $word == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done

  if [[ $cur == -o?* ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -P -o -- "${cur#-o}")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--output --append --format --no-header --strict
      --archive --quiet --stats --progress --jobs --chunk-size --station --from --to
      --unwritten --keep-going --help --version' -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _tervale_daily tervale-daily
