#!/usr/bin/env bash
# Installs the program as a desktop user's package manager would: once with
# an unusual prefix into a staging folder, once as a Debian package, and
# checks what lands there. The program files come from the build under test
# (copied into each fresh build tree), so only the install rules are new.
# Usage: packaging_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
src=$1 bin=$2
tmp=$(mktemp -d)
fake_uid=4242 # an operator without an account: only the Wayland check uses it
cleanup() { rm -rf "$tmp"; [ -n "${made_runtime:-}" ] && rm -rf "/run/user/$fake_uid"; }
trap cleanup EXIT
passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@" >"$tmp/out" 2>&1; then passed=$((passed + 1)); [ -n "${VERBOSE_CHECKS:-}" ] && echo "ok: $what"; else failed=$((failed + 1)); echo "FAILED: $what"; cat "$tmp/out"; fi
}
has() { grep -qF -- "$2" "$1"; }

# A tree configured with PREFIX whose program files are the tested build's.
tree() {  # tree DIR PREFIX
  cmake -S "$src" -B "$1" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$2" \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; exit 1; }
  mkdir -p "$1/bin" && cp "$bin/Kavrino" "$bin/kavrino-cmd" "$1/bin/"
}

# 1. Another prefix, staged with DESTDIR.
prefix=/opt/kavrino-check
stage=$tmp/stage
tree "$tmp/opt" "$prefix"
DESTDIR=$stage cmake --install "$tmp/opt" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
libexec=$prefix/libexec/kavrino
policy=$stage$(pkg-config --variable=policydir polkit-gobject-1 2>/dev/null || echo /usr/share/polkit-1/actions)/org.kavrino.maker.policy
desktop=$stage$prefix/share/applications/kavrino.desktop
check "the programs are installed under the prefix" test -x "$stage$libexec/Kavrino" -a -x "$stage$libexec/kavrino-cmd"
check "the launcher asks pkexec for the installed elevated side" has "$stage$prefix/bin/kavrino" "pkexec \"$libexec/kavrino-elevated\""
check "the elevated side starts the installed program" has "$stage$libexec/kavrino-elevated" "\"$libexec/Kavrino\""
state=/var$prefix/lib/kavrino/run  # the state folder of an /opt prefix
check "the elevated side works in the prefix's state folder" has "$stage$libexec/kavrino-elevated" "cd \"$state\""
check "the policy lies where polkitd reads actions" test -f "$policy"
check "the policy names the installed elevated side" \
  has "$policy" "<annotate key=\"org.freedesktop.policykit.exec.path\">$libexec/kavrino-elevated</annotate>"
check "the policy lets the elevated side reach the display" \
  has "$policy" "<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>"
check "the desktop entry starts the installed launcher" has "$desktop" "Exec=$prefix/bin/kavrino"
check "the desktop entry names an installed icon" \
  bash -c "grep -qx 'Icon=kavrino' '$desktop' && ls '$stage$prefix'/share/icons/hicolor/*/apps/kavrino.png"
check "the desktop entry matches the window's class" grep -qx 'StartupWMClass=Kavrino' "$desktop"
check "the desktop entry has a Chinese name and comment" \
  bash -c "grep -q '^Name\[zh_CN\]=' '$desktop' && grep -q '^Comment\[zh_CN\]=' '$desktop'"
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate has nothing to say" bash -c "out=\$(desktop-file-validate '$desktop' 2>&1); echo \"\$out\"; [ -z \"\$out\" ]"
fi
dtd=/usr/share/polkit-1/policyconfig-1.dtd
if [ -f "$dtd" ]; then
  check "the policy is valid against polkit's DTD" xmllint --noout --dtdvalid "$dtd" "$policy"
else
  check "the policy is well-formed" xmllint --noout "$policy"
fi
check "the scripts parse" bash -c "sh -n '$stage$prefix/bin/kavrino' && sh -n '$stage$libexec/kavrino-elevated'"
check "the policy has a Chinese description and message" bash -c \
  "grep -q '<description xml:lang=\"zh_CN\">..*</description>' '$policy' &&
   grep -q '<message xml:lang=\"zh_CN\">..*</message>' '$policy'"

# 2. The launcher as the caller runs it, with a pkexec that only notes that
#    it was asked and ends as told, and dialog tools that only note what
#    they were asked to show.
launcher=$stage$prefix/bin/kavrino
version=$(sed -n 's/^project(Kavrino VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
fake=$tmp/fake-bin
launch() {  # launch TOOLS PKEXEC_STATUS DISPLAY [ARGS...]; TOOLS: dialog tools, comma-separated, or "none"
  local tools=$1 ends=$2 display=$3 tool; shift 3
  rm -rf "$fake" && mkdir -p "$fake" && ln -s "$(command -v cat)" "$fake/cat"
  : >"$tmp/asked"
  for tool in pkexec ${tools//,/ }; do
    [ "$tool" = none ] && continue
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$tmp/asked" >"$fake/$tool"
    [ "$tool" = pkexec ] && echo "exit $ends" >>"$fake/$tool"
    chmod +x "$fake/$tool"
  done
  env -i PATH="$fake" ${display:+DISPLAY=$display} HOME="$tmp" /bin/sh "$launcher" "$@" \
    >"$tmp/launch.out" 2>"$tmp/launch.err"
  launched=$?
}
answered() {  # answered STATUS PATTERN out|err: the launcher alone answered
  [ "$launched" = "$1" ] && grep -q -- "$2" "$tmp/launch.$3" && ! grep -q '^pkexec' "$tmp/asked"
}
told() {  # told STATUS TOOL|-: pkexec was asked; the caller was told in TOOL (-: none) and on stderr when it failed
  local shown
  shown=$(grep -v '^pkexec' "$tmp/asked")
  [ "$launched" = "$1" ] && grep -q '^pkexec' "$tmp/asked" || return 1
  if [ "$1" = 126 ] || [ "$1" = 127 ]; then grep -q 'administrator rights' "$tmp/launch.err" || return 1; fi
  if [ "$2" = - ]; then [ -z "$shown" ]; else [[ "$shown" == "$2 "*"administrator rights"* && "$shown" != *$'\n'* ]]; fi
}
launch none 0 :7 --help
check "--help is answered without pkexec" answered 0 '^Usage: kavrino' out
launch none 0 :7 --version
check "--version is answered without pkexec" answered 0 "^kavrino $version\$" out
launch none 0 :7 --card=/dev/sda
check "any other argument is refused without pkexec" answered 2 'kavrino --help' err
for case in "zenity,kdialog,xmessage 126 :7 zenity" "kdialog,xmessage 127 :7 kdialog" "xmessage 127 :7 xmessage" \
            "zenity 127 '' -" "none 127 :7 -" "zenity 0 :7 -" "zenity 3 :7 -"; do
  eval "set -- $case"
  launch "$1" "$2" "$3"
  check "pkexec ending $2 (dialog tools: $1; display: '$3'): shown in ${4/-/no dialog}" told "$2" "$4"
done

# 3. The elevated side hands on the display and nothing else: run it as
#    pkexec would, with the program replaced by one that shows its environment.
elevated=$tmp/kavrino-elevated
sed -e "s|\"$libexec/Kavrino\"|\"$tmp/show-env\"|" -e "s|$state|$tmp/state|g" \
    -e "s|runtime=/run/kavrino|runtime=$tmp/runtime|" "$stage$libexec/kavrino-elevated" >"$elevated"
printf '#!/bin/sh\nenv | sort\n' >"$tmp/show-env" && chmod +x "$tmp/show-env"
run_elevated() {  # run_elevated WAYLAND_ARGUMENT
  env -i PKEXEC_UID=$fake_uid DISPLAY=:7 XAUTHORITY=/home/op/.Xauthority SECRET=leak LD_LIBRARY_PATH=/tmp/x \
      XDG_RUNTIME_DIR=/run/user/$fake_uid sh "$elevated" "$1"
}
run_elevated "" >"$tmp/env1"
check "X11: DISPLAY and XAUTHORITY reach the program" bash -c "grep -qx 'DISPLAY=:7' '$tmp/env1' && grep -qx 'XAUTHORITY=/home/op/.Xauthority' '$tmp/env1'"
check "the record of the caller reaches the program" grep -qx "PKEXEC_UID=$fake_uid" "$tmp/env1"
check "nothing else of the operator's environment does" \
  bash -c "! grep -qE '^(SECRET|LD_LIBRARY_PATH|WAYLAND_DISPLAY)=' '$tmp/env1' && grep -qx 'XDG_RUNTIME_DIR=$tmp/runtime' '$tmp/env1'"
if [ ! -e "/run/user/$fake_uid" ] && mkdir -p "/run/user/$fake_uid" 2>/dev/null; then
  made_runtime=1
  python3 -c "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" "/run/user/$fake_uid/wayland-9"
  chown "$fake_uid" "/run/user/$fake_uid/wayland-9"
  run_elevated wayland-9 >"$tmp/env2"
  check "Wayland: the operator's socket reaches the program" grep -qx "WAYLAND_DISPLAY=/run/user/$fake_uid/wayland-9" "$tmp/env2"
  run_elevated ../../../tmp/wayland-9 >"$tmp/env3"
  run_elevated wayland-8 >>"$tmp/env3"
  check "Wayland: a socket elsewhere, or none, does not" bash -c "! grep -q WAYLAND_DISPLAY '$tmp/env3'"
fi

# 4. The Debian package.
if command -v dpkg-deb >/dev/null; then
  tree "$tmp/deb" /usr
  (cd "$tmp/deb" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
  deb=$(ls "$tmp"/deb/kavrino_*.deb)
  dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/files"
  check "the package holds the policy where polkitd reads actions" grep -qx './usr/share/polkit-1/actions/org.kavrino.maker.policy' "$tmp/files"
  check "the package holds the icon in the hicolor theme" grep -qx './usr/share/icons/hicolor/128x128/apps/kavrino.png' "$tmp/files"
  check "the package installs under /usr only" bash -c "! grep -v '^\./usr/' '$tmp/files' | grep -vx './'"
  check "the package depends on what the program runs" bash -c \
    "dpkg-deb -f '$deb' Depends | grep -q 'dosfstools' && dpkg-deb -f '$deb' Depends | grep -q 'pkexec' &&
     dpkg-deb -f '$deb' Depends | grep -q 'libqt6widgets6' && dpkg-deb -f '$deb' Depends | grep -q 'fonts-wqy-microhei'"
  dpkg-deb -e "$deb" "$tmp/control"
  postrm=$tmp/control/postrm
  check "the package has an executable postrm that parses" bash -c "test -x '$postrm' && sh -n '$postrm'"
  check "the postrm removes the state folder" grep -qx '    rm -rf "/var/lib/kavrino"' "$postrm"
  # Run as dpkg runs it, on a state folder of our own.
  sed "s|/var/lib/kavrino|$tmp/purged/lib/kavrino|" "$postrm" >"$tmp/postrm"
  mkdir -p "$tmp/purged/lib/kavrino/run" && echo '[language]' >"$tmp/purged/lib/kavrino/langu.ini"
  purge_keeps() {  # purge_keeps ACTION...: the state is still there after each
    local action
    for action in "$@"; do sh "$tmp/postrm" "$action" && test -f "$tmp/purged/lib/kavrino/langu.ini" || return 1; done
  }
  check "remove, upgrade and the like keep the state" purge_keeps remove upgrade failed-upgrade abort-install disappear
  check "purge removes it" bash -c "sh '$tmp/postrm' purge && test ! -e '$tmp/purged/lib/kavrino' && test -d '$tmp/purged/lib'"
  if command -v lintian >/dev/null; then
    lintian "$deb" >"$tmp/lintian" 2>&1
    check "lintian reports no errors and no warnings" bash -c "cat '$tmp/lintian'; ! grep -q '^[EW]:' '$tmp/lintian'"
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
