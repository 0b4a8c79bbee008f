# Types "WORDS<Tab>" into an interactive zsh whose completions come from
# FOLDER first, and prints what the terminal then shows of the line (with
# its escape sequences).
# Usage: zsh -f zsh-complete.zsh FOLDER WORDS
zmodload zsh/zpty
zpty -b z zsh -f -i
zpty -w z "PS1='> '; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; setopt nobeep"
zpty -w z "print ready"
zpty -r z line '*ready*'
# The line editor reads its keys in order and finishes the completion before
# it takes the next one, so the end mark can follow at once.
zpty -w -n z "$2"$'\t'
zpty -w -n z $'\C-e'" #END"$'\n'
zpty -r z out '*#END*'
zpty -d z
print -r -- "$out"
