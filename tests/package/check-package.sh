#!/usr/bin/env bash
# Builds the Debian package from this build folder, as ./package does, and checks what an
# administrator gets: the control fields (dpkg-deb -f), the files and links (dpkg-deb -c), the
# configuration files, manual pages that render without warnings, and a program folder that works
# from the package's files: the catalogue written at build time is the one the program writes at its
# first start, and a link to the batch command finds the folder it links to.
# Usage: check-package.sh CPACK BUILD_DIR SOURCE_DIR VERSION WORK_DIR
set -uo pipefail
cpack=$1 build=$2 source=$3 version=$4 work=$5
folder=opt/ordenes-compra
failures=0
fail() {
    echo "FALLA: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work" && mkdir -p "$work" || exit 1
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/ordenes-compra_${version}_${arch}.deb
[ -f "$deb" ] || { fail "no está $deb:"; ls "$work" >&2; exit 1; }

# --- Control fields -------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
# The package names of a relation field, one a line, without versions or alternatives' bars.
names() { field "$1" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^[[:space:]]+//; s/[[:space:]]+$//' | sed '/^$/d'; }
[ "$(field Package)" = ordenes-compra ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), se esperaba $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(names Depends)
recommends=$(names Recommends)
# Loaded by Qt at run time (no link shows them), and two that only dpkg-shlibdeps can have added.
for pkg in libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc fonts-liberation2 fonts-dejavu-core \
    qt6-translations-l10n libqt6core6 libsqlite3-0; do
    grep -qx "$pkg" <<<"$depends" || fail "Depends no tiene $pkg: $(field Depends)"
done
grep -Eq '^(libxlsxwriter|libcups)' <<<"$depends" && fail "Depends tiene una biblioteca que se carga al usarla: $(field Depends)"
grep -Eqx 'libxlsxwriter[0-9]+' <<<"$recommends" || fail "Recommends no tiene libxlsxwriter: $(field Recommends)"
grep -qx libcups2 <<<"$recommends" || fail "Recommends no tiene libcups2: $(field Recommends)"

# --- Files and links ------------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents.txt" || fail "dpkg-deb -c"
# "mode owner size date time path [-> target]" -> "mode path [-> target]"
listing=$(awk '{ $2 = $3 = $4 = $5 = ""; print }' "$work/contents.txt" | tr -s ' ')
has() { grep -qxF -- "$1" <<<"$listing" || fail "falta en el paquete: $1"; }
for command in ordenes-compra reporte-oc generar-demo; do
    has "-rwxr-xr-x ./$folder/$command"
    has "lrwxrwxrwx ./usr/bin/$command -> /$folder/$command"
done
has "-rw-r--r-- ./$folder/CN000pr.INI"
has "-rw-r--r-- ./$folder/consultas.cvn"
for page in reporte-oc generar-demo; do
    has "-rw-r--r-- ./usr/share/man/man1/$page.1.gz"
done
expected_reports=$(cd "$source/report-files" && find . -name '*.rpt' | sed 's|^\./||' | sort)
[ -n "$expected_reports" ] || fail "no hay archivos de reporte en $source/report-files"
packaged_reports=$(grep -o "\./$folder/.*\.rpt\$" <<<"$listing" | sed "s|^\./$folder/||" | sort)
[ "$packaged_reports" = "$expected_reports" ] ||
    fail "archivos de reporte del paquete:"$'\n'"$packaged_reports"$'\n'"se esperaban:"$'\n'"$expected_reports"
# Nothing of the build folder's own: tests, demo database, build tools.
grep -Eq 'demo\.db|tst_|escribir-consultas|\.generando' <<<"$listing" && fail "el paquete tiene archivos del entorno de compilación"

# --- Configuration files ---------------------------------------------------------------------------
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles | sort)
expected_conffiles=$( (echo "/$folder/CN000pr.INI"; sed "s|^|/$folder/|" <<<"$expected_reports") | sort)
[ "$conffiles" = "$expected_conffiles" ] ||
    fail "conffiles:"$'\n'"$conffiles"$'\n'"se esperaban:"$'\n'"$expected_conffiles"

# --- What the files do -----------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for page in reporte-oc generar-demo; do
    warnings=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
done
# Excel and printing libraries are loaded on first use: linking them would make them required.
for command in ordenes-compra reporte-oc generar-demo; do
    readelf -d "$root/$folder/$command" | grep -Eq 'NEEDED.*(libxlsxwriter|libcups)' &&
        fail "$command está enlazado con libxlsxwriter o libcups"
done

# A program folder from the package's files, without the catalogue, gets one at its first start:
# the same bytes as the packaged one.
program=$work/programa
cp -a "$root/$folder" "$program" && rm "$program/consultas.cvn"
"$program/generar-demo" --ordenes 1000 --salida "$program/demo.db" >"$work/generar-demo.log" 2>&1 ||
    fail "generar-demo: $(cat "$work/generar-demo.log")"
# Through a link in another folder, as /usr/bin/reporte-oc: "@DbName=demo" is demo.db of the folder
# the link leads to.
mkdir -p "$work/bin" && ln -s "$program/reporte-oc" "$work/bin/reporte-oc"
(cd "$work" && QT_QPA_PLATFORM=offscreen bin/reporte-oc "@Server=; @DbName=demo; @Usuario=u; @Password=p;" \
    --salida "$work/ordenes.csv" >"$work/reporte-oc.log" 2>&1) || fail "reporte-oc por el enlace: $(cat "$work/reporte-oc.log")"
[ -s "$work/ordenes.csv" ] || fail "reporte-oc no escribió $work/ordenes.csv"
cmp "$program/consultas.cvn" "$root/$folder/consultas.cvn" ||
    fail "el catálogo del paquete no es el que el programa escribe al empezar"

if [ "$failures" -gt 0 ]; then
    echo "$failures fallas; el paquete y lo extraído quedan en $work" >&2
    exit 1
fi
echo "Paquete $(basename "$deb"): campos, archivos, enlaces, conffiles, manuales y catálogo correctos."
rm -rf "$work"
