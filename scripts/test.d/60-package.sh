# The Debian package from `make package`: its files and dependencies, its
# licence file, no maintainer scripts, every binary hardened as Debian's are
# (Debian's hardening-check), an install with dpkg into a scratch root that
# knows this machine's packages,
# then the installed program, manual page, bash and zsh completion, the Python
# module imported by Debian's python3, and Ardour's scanner finding the
# installed plug-ins (tests/daw/find-plugin.sh). Under CI
# (a machine of its own) the package is also installed into the system
# itself, where Ardour must find it with its default settings, and removed
# again; elsewhere that would touch other work, so it is left out.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scripts/deps.sh build dpkg-dev man-db bash-completion zsh ardour devscripts python3-debian
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
make package
version=$(sed -n 's/^project(Solvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/package/solvane_${version}_amd64.deb
[[ -f $deb ]] || fail "make package did not write $deb"

# Files: the program, its page and completion, the plug-in in each format,
# and nothing outside the folders a package of a program and its plug-ins
# installs into.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
for want in usr/bin/solvane usr/share/man/man1/solvane.1.gz usr/share/bash-completion/completions/solvane \
  usr/share/zsh/vendor-completions/_solvane \
  usr/lib/vst/Solvane.so usr/lib/lv2/Solvane.lv2/manifest.ttl usr/lib/vst3/Solvane.vst3/Contents/x86_64-linux/Solvane.so \
  usr/lib/clap/Solvane.clap usr/lib/python3/dist-packages/solvane/__init__.py \
  usr/lib/python3/dist-packages/solvane/batch.py; do
  grep -qx "$want" <<<"$files" || fail "$deb lacks $want"
done
grep -Eqx 'usr/lib/python3/dist-packages/solvane/_solvane\.cpython-[0-9]+-[a-z0-9_-]+\.so' <<<"$files" ||
  fail "$deb lacks the Python extension module"
stray=$(grep -Ev '^usr/(bin/solvane|lib/(vst|lxvst|lv2|vst3|clap)/.+|lib/python3/dist-packages/solvane/[^/]+|share/(man/man1|bash-completion/completions|zsh/vendor-completions|doc/solvane)/.+)$' <<<"$files" || true)
[[ -z $stray ]] || fail "$deb holds unexpected files: $stray"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for lib in libc6 libstdc++6 libsndfile1 libsoxr0 libplplot17 plplot-driver-cairo python3 python3-numpy; do
  grep -qxF "$lib" <<<"$names" || fail "$deb does not depend on $lib (Depends: $depends)"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for pkg in python3-distributed python3-soundfile; do
  tr ',' '\n' <<<"$recommends" | awk '{print $1}' | grep -qxF "$pkg" ||
    fail "$deb does not recommend $pkg (Recommends: $recommends)"
done

# The licence terms in Debian's machine-readable format, naming the MIT
# licence for our own files and the licences of what the binaries compile in.
extracted=$work/extracted
dpkg-deb -x "$deb" "$extracted"
copyright=$extracted/usr/share/doc/solvane/copyright
[[ -f $copyright ]] || fail "$deb lacks usr/share/doc/solvane/copyright"
# Read strictly by python3-debian's parser of the format: every file of the
# package falls under a paragraph that names our MIT (Expat) licence and its
# holders, and every licence named has its text.
echo "$files" >"$work/files"
problem=$(/usr/bin/python3 - "$copyright" "$work/files" <<'EOF'
import re, sys
from debian import copyright
with open(sys.argv[1]) as f:
    c = copyright.Copyright(f, strict=True)
texts = {p.license.synopsis for p in c.all_license_paragraphs()}
for p in c.all_files_paragraphs():
    for name in re.split(r" and | or ", p.license.synopsis):
        if name not in texts and not p.license.text:
            print(f"no text for licence {name}")
with open(sys.argv[2]) as f:
    paths = f.read().split()
for path in paths:
    p = c.find_files_paragraph(path)
    if p is None or "Expat" not in p.license.synopsis or "The Solvane developers" not in p.copyright:
        print(f"{path}: not under the MIT licence of The Solvane developers")
EOF
) || fail "the copyright file is not in Debian's machine-readable format"
[[ -z $problem ]] || fail "the copyright file: $problem"

# Nothing to run on install or removal: the plug-ins are opened by path, so
# the package needs no ldconfig.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -Ev '^(control|md5sums|)$' || true)
[[ -z $scripts ]] || fail "$deb has maintainer scripts or triggers: $scripts"

# Hardened as Debian 12 builds with all its hardening features: PIE (the
# program), stack protector, fortified functions, read-only relocations and
# immediate binding. Control-flow protection (-fcf-protection) is not among
# Debian 12's features, so hardening-check is told not to require it.
checked=0
for binary in $files; do
  [[ $(head -c4 "$extracted/$binary" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] || continue
  report=$(hardening-check --nocfprotection "$extracted/$binary") || fail "hardening-check on $binary: $report"
  checked=$((checked + 1))
done
((checked >= 6)) || fail "hardening-check found $checked binaries in $deb, not the program, four plug-ins and the Python module"

check_installed() {  # ROOT: the installed program, manual page and completion
  local root=$1 out
  out=$(mktemp -d -p "$work")
  [[ $("$root/usr/bin/solvane" --version) == "solvane $version" ]] || fail "installed solvane: wrong version"
  "$root/usr/bin/solvane" info --plugin "$root/usr/lib/vst/Solvane.so" | grep -Eq '^name +Solvane$' ||
    fail "installed solvane does not load the installed plug-in"
  "$root/usr/bin/solvane" ir "$out/ir.wav" --plot "$out/ir.png" -q >/dev/null ||
    fail "installed solvane: ir failed"
  [[ -s $out/ir.png ]] || fail "installed solvane drew no picture"
  # Debian's interpreter imports the installed module (from the scratch root
  # through PYTHONPATH, as it is not on the system's path), run from a folder
  # with nothing of the source tree in it.
  local pyloaded
  pyloaded=$(cd "$out" && env ${root:+PYTHONPATH=$root/usr/lib/python3/dist-packages} \
    /usr/bin/python3 -c "import solvane; print(solvane.Reverb); print(solvane.__file__)") ||
    fail "the installed Python module does not import"
  [[ $pyloaded == "<class 'solvane."*"Reverb'>"$'\n'"$root/usr/lib/python3/dist-packages/solvane/__init__.py" ]] ||
    fail "python3 imported another solvane: $pyloaded"
  local page
  page=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/solvane.1.gz" 2>"$out/man.err")
  [[ ! -s $out/man.err ]] || fail "man warns about the manual page: $(cat "$out/man.err")"
  grep -q 'solvane - render audio' <<<"$page" || fail "the manual page has no NAME line"
  grep -q -- '--voicing-rate' <<<"$page" || fail "the manual page lacks --voicing-rate"
  # Loaded on demand by bash-completion, as an interactive shell does.
  local words
  words=$(XDG_DATA_DIRS=$root/usr/share:/usr/share bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion solvane || exit 1
    COMP_WORDS=(solvane render --for); COMP_CWORD=2; _solvane; echo "${COMPREPLY[*]}"
    COMP_WORDS=(solvane i); COMP_CWORD=1; _solvane; echo "${COMPREPLY[*]}"')
  [[ $words == $'--format\nir info' ]] || fail "bash completion gave: $words"
  # And typed into an interactive zsh, with its vendor folder first.
  for words in 'solvane re:solvane render' 'solvane render --voi:solvane render --voicing-rate'; do
    zsh -f tests/cli/zsh-complete.zsh "$root/usr/share/zsh/vendor-completions" "${words%%:*}" |
      grep -qF -- "${words#*:}" || fail "zsh does not complete \"${words%%:*}\" to \"${words#*:}\""
  done
}

ardour_finds() {  # ROOT [VAR=VALUE...]: Ardour finds the VST2, VST3 and LV2 plug-ins there
  local root=$1 format found
  shift
  for format in vst2 vst3 lv2; do
    found=$(env "$@" tests/daw/find-plugin.sh Solvane "$format") || fail "Ardour: $found"
    case $format in
      vst2) [[ $found == *" at $root/usr/lib/vst/Solvane.so" ]] ;;
      vst3) [[ $found == *" at $root/usr/lib/vst3/Solvane.vst3/"* ]] ;;
      lv2) true ;;  # Ardour names LV2 plug-ins by URI, not by file
    esac || fail "Ardour found another copy: $found"
  done
}

if [[ $(id -u) -ne 0 ]]; then
  [[ ${CI:-} == true ]] && fail "CI=true: the package install checks need root"
  echo "SKIP: not root, the package was not installed" >&2
  exit 0
fi

scratch=$work/root
mkdir -p "$scratch/var/lib/dpkg/"{updates,info,triggers}
cp /var/lib/dpkg/status "$scratch/var/lib/dpkg/status"
touch "$scratch/var/lib/dpkg/available"
# The scratch root's database has the status but not the file lists of
# this machine's packages, which dpkg warns about.
dpkg --root="$scratch" -i "$deb" >"$scratch/dpkg.log" 2>&1 || {
  grep -v 'files list file for package' "$scratch/dpkg.log" >&2
  fail "dpkg -i $deb into a scratch root failed"
}
check_installed "$scratch"
ardour_finds "$scratch" LXVST_PATH="$scratch/usr/lib/vst" VST3_PATH="$scratch/usr/lib/vst3" \
  LV2_PATH="$scratch/usr/lib/lv2"
echo "package: $deb installs into a scratch root, works there, and Ardour finds its plug-ins"

if [[ ${CI:-} == true ]]; then
  cleanup() { dpkg -r solvane >/dev/null 2>&1 || true; rm -rf "$work"; }
  dpkg -i "$deb" >/dev/null
  [[ $(command -v solvane) == /usr/bin/solvane ]] || fail "solvane is not on PATH after dpkg -i"
  check_installed ""
  [[ $(man -w solvane) == /usr/share/man/man1/solvane.1.gz ]] || fail "man does not find solvane(1)"
  ardour_finds ""
  dpkg -r solvane >/dev/null
  [[ ! -e /usr/bin/solvane ]] || fail "dpkg -r left /usr/bin/solvane behind"
  [[ ! -e /usr/lib/python3/dist-packages/solvane ]] || fail "dpkg -r left the Python module behind"
  echo "package: installed into the system, checked and removed"
fi
