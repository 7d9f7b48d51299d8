#!/bin/sh
# Debian 12's Node, 18, beside whichever Node the machine has, without installing it:
#
#     cmake/debian-node.sh FOLDER [VERSION]
#
# makes FOLDER, which must not exist yet, downloads Debian's nodejs and libnode packages
# of VERSION (by default the newest 18.x that apt knows), and those of their dependencies
# that are not installed, unpacks them into FOLDER/root, and prints the path of
# FOLDER/node, a script that runs that Node:
#
#     cmake --preset wasi -B build/wasi-node18 -DKONZOLA_NODE="$(cmake/debian-node.sh build/node18)"
#
# The folder is made here, so that nobody else can have put a file in it that would be
# run as the caller, who may be root.
#
# Needs apt's package lists (apt-get update), apt-get download, and a mount namespace
# (unshare, as root or with user namespaces).
set -eu
folder=${1:?usage: debian-node.sh FOLDER [VERSION]}
mkdir -- "$folder" || {
    echo "debian-node.sh: give a folder that does not exist yet" >&2
    exit 1
}
folder=$(cd "$folder" && pwd)
wrapper=$folder/node

version=${2:-$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')}
if [ -z "$version" ]; then
    echo "debian-node.sh: apt knows no nodejs 18 (is Debian 12 among its sources, and" \
        "was apt-get update run?)" >&2
    exit 1
fi
# The libnode package is the one nodejs depends on, named after its ABI.
libnode=$(apt-cache show "nodejs=$version" |
    sed -n 's/^Depends:.*\(libnode[0-9]*\) (.*/\1/p' | head -n 1)
packages="nodejs=$version $libnode=$version"
for dependency in $(apt-cache show "nodejs=$version" "$libnode=$version" |
        sed -n 's/^Depends: //p' | tr ',' '\n' | sed 's/^ *//; s/[ |].*//' | sort -u); do
    case $dependency in libnode*) continue ;; esac
    if ! dpkg-query -W -f='${Status}\n' "$dependency" 2>/dev/null | grep -q ' installed$'; then
        packages="$packages $dependency"
    fi
done

mkdir "$folder/debs"
# shellcheck disable=SC2086  # a list of package names
(cd "$folder/debs" && apt-get download -q $packages >&2)
for deb in "$folder"/debs/*.deb; do
    dpkg-deb -x "$deb" "$folder/root"
done
libraries=$(find "$folder/root/usr/lib" -mindepth 1 -maxdepth 1 -type d -name '*-linux-*' |
    head -n 1)

# Debian's Node loads acorn, cjs-module-lexer and undici from /usr/share/nodejs, a path
# built into it: the wrapper lays the unpacked /usr/share over the machine's in a mount
# namespace of its own, which leaves the machine as it is.
cat >"$wrapper" <<EOF
#!/bin/sh
[ "\$(id -u)" = 0 ] || user=--map-root-user
exec unshare --mount \${user:-} sh -c 'mount -t overlay debian-node \\
    -o lowerdir="\$0/usr/share:/usr/share" /usr/share &&
    LD_LIBRARY_PATH="$libraries\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "\$0/usr/bin/node" "\$@"' \\
    "$folder/root" "\$@"
EOF
chmod +x "$wrapper"
"$wrapper" -e 'console.error(`Node ${process.versions.node}`)'
echo "$wrapper"
