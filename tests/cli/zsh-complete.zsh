# Types "WORDS<Tab>" into an interactive zsh whose completions come from
# FOLDER first, and prints what the terminal then shows of the line (with
# its escape sequences).
# Usage: zsh -f zsh-complete.zsh FOLDER WORDS
zmodload zsh/zpty
zpty -b z zsh -f -i
zpty -w z "PS1='> '; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; setopt nobeep"
zpty -w z "print ready"
zpty -r z line '*ready*'
zpty -w -n z "$2"$'\t'
sleep 1
zpty -w -n z $'\C-e'" #END"$'\n'
zpty -r z out '*#END*'
zpty -d z
print -r -- "$out"
