#!/bin/sh
# Checks an installed tree the way systemd and a desktop read it:
#   check-installed-tree.sh prefix <build-folder>   installs to a scratch prefix with `cmake --install`
#   check-installed-tree.sh package <build-folder> <package-folder>  checks the Debian package CPack made there
# Everything else is made in a scratch folder and removed at the end.
set -eu
mode="$1"
build="$(cd "$2" && pwd)"
packages="${3:-}"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Units: each ExecStart program and its --config file exist in the tree, and systemd accepts the units.
check_units() { # <root> <prefix> <sysconf>
    root="$1"; prefix="$2"; sysconf="$3"
    units="$root$prefix/lib/systemd/system"
    for service in com.tessarivane.vpn.helper com.tessarivane.vpn.client.tunnel; do
        [ -f "$units/$service.socket" ] || fail "no $service.socket in $units"
        [ -f "$units/$service.service" ] || { fail "no $service.service in $units"; continue; }
        exec_line="$(sed -n 's/^ExecStart=//p' "$units/$service.service")"
        program="$(echo "$exec_line" | sed -n 's/^"\([^"]*\)".*/\1/p')"
        config="$(echo "$exec_line" | sed -n 's/.*--config "\([^"]*\)".*/\1/p')"
        case "$program" in "$prefix"/libexec/zarvo-client/*) ;; *) fail "$service runs $program, outside $prefix/libexec/zarvo-client" ;; esac
        [ -x "$root$program" ] || fail "$service runs $program, which is not an installed program"
        [ -f "$root$program.sig" ] || fail "$program has no signature beside it"
        case "$config" in "$sysconf"/zarvo-client/*) ;; *) fail "$service reads $config, outside $sysconf/zarvo-client" ;; esac
        [ -f "$root$config" ] || fail "$service reads $config, which is not installed"
        key="$(sed -n 's/.*"trusted_signer_key": "\(.*\)".*/\1/p' "$root$config")"
        [ -f "$root$key" ] || fail "$config trusts $key, which is not installed"
        # Root services stay confined: an exposure above 5.0 means a sandboxing setting went missing.
        exposure="$(systemd-analyze security --offline=true "$units/$service.service" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')"
        systemd-analyze security --offline=true --threshold=50 "$units/$service.service" >/dev/null 2>&1 \
            || fail "$service.service is exposed ${exposure:-beyond 5.0} (systemd-analyze security), above 5.0"
    done
    if [ -z "$root" ]; then
        verify_output="$(systemd-analyze verify "$units"/com.tessarivane.vpn.*.socket "$units"/com.tessarivane.vpn.*.service 2>&1)" \
            || fail "systemd-analyze verify: $verify_output"
    else
        # The unpacked package holds no targets of its own: this machine's are copied in beside its units.
        for target in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice; do
            [ -e "$units/$(basename "$target")" ] || cp "$target" "$units/"
        done
        verify_output="$(systemd-analyze verify --root="$root" "$units"/com.tessarivane.vpn.*.socket "$units"/com.tessarivane.vpn.*.service 2>&1)" \
            || fail "systemd-analyze verify: $verify_output"
    fi
    echo "$verify_output" | grep -q . && echo "systemd-analyze said: $verify_output"
    return 0
}

check_launcher() { # <root> <prefix>
    root="$1"; prefix="$2"
    entry="$root$prefix/share/applications/zarvo-client.desktop"
    [ -f "$entry" ] || { fail "no launcher at $entry"; return 0; }
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the launcher"
    grep -qx -e "Exec=$prefix/bin/ZarvoClient %u" -e "Exec=\"$prefix/bin/ZarvoClient\" %u" "$entry" \
        || fail "the launcher does not start $prefix/bin/ZarvoClient: $(grep '^Exec=' "$entry")"
    [ -x "$root$prefix/bin/ZarvoClient" ] || fail "the launcher's program is not installed"
    [ -f "$root$prefix/share/icons/hicolor/scalable/apps/zarvo-client.svg" ] || fail "no icon in the hicolor theme"
    grep -qx 'MimeType=x-scheme-handler/tessarivane;' "$entry" || fail "the URL scheme is not claimed"
}

check_settings() { # <root> <sysconf>
    conf="$1$2/zarvo-client/client.conf"
    [ -f "$conf" ] || { fail "no $conf"; return 0; }
    for key in preregistration_key update_feed agent_keyring code_signing_key; do
        grep -q "^$key *=" "$conf" || fail "$conf has no $key"
    done
    signer="$(sed -n 's/^code_signing_key *= *//p' "$conf")"
    [ -f "$1$signer" ] || fail "client.conf names $signer as the code-signing key, which is not installed"
    grep -q '^agent_keyring *= *$' "$conf" || fail "client.conf names an agent keyring the package cannot vouch for"
}

# Each program's signature holds for the installed (stripped) file, under its identifier, by the installed key.
check_signatures() { # <prefix in the tree> <sysconf in the tree>
    key="$2/zarvo-client/trusted-signer.pub.pem"
    for pair in bin/ZarvoClient:com.tessarivane.vpn.client libexec/zarvo-client/zarvo-helper:com.tessarivane.vpn.helper \
                libexec/zarvo-client/ZarvoTunnel:com.tessarivane.vpn.client.tunnel \
                libexec/zarvo-client/ZarvoVaultHost:com.tessarivane.vpn.client.vaulthost \
                libexec/zarvo-client/zarvo_rdp_mac:com.tessarivane.vpn.client.rdpviewer \
                lib/zarvo-client/libzarvo-pqc.so:com.tessarivane.vpn.client.pqc; do
        file="$1/${pair%%:*}"
        identifier="$("$build/bin/zarvo-codesign" verify "$key" "$file" 2>&1)" \
            || { fail "$file: $identifier"; continue; }
        [ "$identifier" = "${pair#*:}" ] || fail "$file is signed as $identifier"
    done
}

# The tunnel service has openvpn load the provider module it checked through a descriptor, as /proc/self/fd/N:
# nothing beside the module can be found from there, so the module must load on its own.
check_provider() { # <prefix in the tree>
    module="$1/lib/zarvo-client/ossl-modules/zarvopqc.so"
    [ -f "$module" ] || { fail "no provider module at $module"; return 0; }
    loaded="$(openssl list -providers -provider default -provider /proc/self/fd/9 9<"$module" 2>&1)" \
        || { fail "the provider module does not load through a descriptor: $loaded"; return 0; }
    echo "$loaded" | grep -q 'name: Zarvo post-quantum TLS groups' || fail "the provider module loaded as: $loaded"
}

case "$mode" in
prefix)
    prefix="$scratch/prefix with space"
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; exit 1; }
    # A prefix other than /usr keeps its settings beside it.
    check_units "" "$prefix" "$prefix/etc"
    check_launcher "" "$prefix"
    check_settings "" "$prefix/etc"
    check_signatures "$prefix" "$prefix/etc"
    check_provider "$prefix"
    ;;
package)
    deb="$(ls "$packages"/zarvo-client_*.deb)"
    version="$(dpkg-deb --field "$deb" Version)"
    arch="$(dpkg --print-architecture)"
    [ "$(basename "$deb")" = "zarvo-client_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"

    # File list with modes and owners.
    dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | sed 's|^\([^ ]*\) \([^ ]*\) \./|\1 \2 /|' >"$scratch/contents"
    expect() { # <mode> <path>
        grep -Fqx -e "$1 root/root $2" "$scratch/contents" || fail "expected $1 root/root $2; the package has: $(grep " $2\$" "$scratch/contents" || echo nothing)"
    }
    expect -rwxr-xr-x /usr/bin/ZarvoClient
    expect -rw-r--r-- /usr/bin/ZarvoClient.sig
    for program in zarvo-helper ZarvoTunnel ZarvoVaultHost zarvo_rdp_mac; do
        expect -rwxr-xr-x /usr/libexec/zarvo-client/$program
        expect -rw-r--r-- /usr/libexec/zarvo-client/$program.sig
    done
    expect -rw-r--r-- /usr/lib/zarvo-client/libzarvo-pqc.so
    expect -rw-r--r-- /usr/lib/zarvo-client/libzarvo-pqc.so.sig
    for unit in com.tessarivane.vpn.helper.socket com.tessarivane.vpn.helper.service \
                com.tessarivane.vpn.client.tunnel.socket com.tessarivane.vpn.client.tunnel.service; do
        expect -rw-r--r-- /usr/lib/systemd/system/$unit
    done
    for file in client.conf helper.json tunnel.json trusted-signer.pub.pem; do
        expect -rw-r--r-- /etc/zarvo-client/$file
    done
    expect -rw-r--r-- /usr/share/applications/zarvo-client.desktop
    expect -rw-r--r-- /usr/share/icons/hicolor/scalable/apps/zarvo-client.svg
    expect -rw-r--r-- /usr/share/doc/zarvo-client/copyright
    expect -rw-r--r-- /usr/share/doc/zarvo-client/changelog.gz
    for page in man1/ZarvoClient.1 man1/ZarvoVaultHost.1 man1/zarvo_rdp_mac.1 man8/zarvo-helper.8 man8/ZarvoTunnel.8; do
        expect -rw-r--r-- /usr/share/man/$page.gz
    done
    if [ -f "$source_dir/packaging/polkit/com.tessarivane.vpn.helper.policy" ]; then
        expect -rw-r--r-- /usr/share/polkit-1/actions/com.tessarivane.vpn.helper.policy
    fi
    grep -q ' /usr/local' "$scratch/contents" && fail "the package installs into /usr/local"
    grep -v ' root/root ' "$scratch/contents" | grep -q . && fail "files not owned by root: $(grep -v ' root/root ' "$scratch/contents")"
    # Nothing starts at login for every user: the Startup card writes each user's own entry.
    grep -q ' /etc/xdg/autostart' "$scratch/contents" && fail "the package starts the client for every user"

    # Control: conffiles, relations and maintainer scripts.
    dpkg-deb --control "$deb" "$scratch/control"
    printf '%s\n' /etc/zarvo-client/client.conf /etc/zarvo-client/helper.json /etc/zarvo-client/tunnel.json \
        /etc/zarvo-client/trusted-signer.pub.pem | sort >"$scratch/expected-conffiles"
    sort "$scratch/control/conffiles" | cmp -s - "$scratch/expected-conffiles" \
        || fail "conffiles are: $(cat "$scratch/control/conffiles")"
    depends="$(dpkg-deb --field "$deb" Depends)"
    for needed in openvpn polkitd pkexec libyara9 libqt6core6 libqt6widgets6 libzmq5 libpipewire-0.3-0 libx11-6 libfreerdp2-2 libssl3; do
        echo "$depends" | grep -q "\\b$needed\\b" || fail "Depends lacks $needed: $depends"
    done
    [ "$(dpkg-deb --field "$deb" Recommends)" = "freerdp2-shadow-x11, zarvo-client-drive" ] \
        || fail "Recommends: $(dpkg-deb --field "$deb" Recommends)"
    echo "$depends" | grep -q webengine && fail "the client's package depends on the web engine: $depends"
    grep -q '/libzarvo-drive-web\.so$' "$scratch/contents" && fail "the drive's module is in zarvo-client"

    # The drive window's own package: its module, what the module links, and the client it belongs to.
    drive="$(ls "$packages"/zarvo-client-drive_*.deb)"
    [ "$(basename "$drive")" = "zarvo-client-drive_${version}_${arch}.deb" ] || fail "drive package named $(basename "$drive")"
    dpkg-deb --contents "$drive" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sed 's| \./| /|' | sort >"$scratch/drive-contents"
    printf '%s\n' "-rw-r--r-- root/root /usr/lib/zarvo-client/drive/libzarvo-drive-web.so" \
        "-rw-r--r-- root/root /usr/share/doc/zarvo-client-drive/changelog.gz" \
        "-rw-r--r-- root/root /usr/share/doc/zarvo-client-drive/copyright" | sort | cmp -s - "$scratch/drive-contents" \
        || fail "the drive package holds: $(cat "$scratch/drive-contents")"
    drive_depends="$(dpkg-deb --field "$drive" Depends)"
    for needed in "zarvo-client (>= $version)" libqt6webenginecore6; do
        echo "$drive_depends" | grep -qF "$needed" || fail "the drive package's Depends lacks $needed: $drive_depends"
    done
    # Its module is nothing the loader's cache holds: the package has no maintainer scripts.
    dpkg-deb --control "$drive" "$scratch/drive-control"
    for script in preinst postinst prerm postrm; do
        [ -e "$scratch/drive-control/$script" ] && fail "the drive package has a $script"
    done
    for script in postinst prerm postrm; do
        [ -x "$scratch/control/$script" ] || fail "no executable $script"
        sh -n "$scratch/control/$script" || fail "$script is no valid shell script"
    done

    dpkg-deb --extract "$deb" "$scratch/root"
    check_units "$scratch/root" /usr /etc
    check_launcher "$scratch/root" /usr
    check_settings "$scratch/root" /etc
    check_signatures "$scratch/root/usr" "$scratch/root/etc"
    check_provider "$scratch/root/usr"
    # Signed as the installed helper requires of an update: by the key the package installs, as an update
    # package, for the package's own version.
    signed="$("$build/bin/zarvo-codesign" verify "$scratch/root/etc/zarvo-client/trusted-signer.pub.pem" "$deb" 2>&1)" \
        || fail "the package's signature: $signed"
    [ "$signed" = "com.tessarivane.vpn.client.pkg $version" ] || fail "the package is signed as: $signed"

    # lintian: any error or warning fails the check.
    lintian --no-tag-display-limit "$deb" "$drive" >"$scratch/lintian" 2>&1 || true
    grep -E '^(E|W): ' "$scratch/lintian" && fail "lintian reports errors or warnings"
    # Every program and library of both packages has the hardening Debian's own amd64 packages have. The code is
    # compiled for control-flow protection, but the linker marks a program so only when all of it is, and Debian
    # 12's C library start files (Scrt1.o, crti.o, crtn.o) are not: no program linked here is marked, openvpn
    # and ssh neither, so that mark is not asked for.
    dpkg-deb --extract "$drive" "$scratch/root"
    find "$scratch/root" -type f >"$scratch/files"
    while read -r file; do
        [ "$(head -c 4 "$file")" = "$(printf '\177ELF')" ] || continue
        hardening-check --nocfprotection "$file" >"$scratch/hardening" 2>&1 \
            || fail "hardening-check: $(cat "$scratch/hardening")"
    done <"$scratch/files"
    ;;
*)
    echo "usage: $0 prefix <build-folder> | package <build-folder> <package-folder>" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "installed tree ($mode) checked"
