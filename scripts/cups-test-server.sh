# Sourced by ./test: a throwaway print service for the printing tests.
#   oc_cups_start DIR  writes a private configuration under DIR, starts cupsd on 127.0.0.1 at a free
#                      port and on the socket DIR/cups.sock, creates the cups-pdf queue "PDF" and
#                      makes it the default; exports CUPS_SERVER (the socket), OC_CUPS_DIR and
#                      OC_CUPS_QUEUE for the tests.
#   oc_cups_stop       stops the cupsd started here (safe to call more than once).
# Nothing outside DIR is changed: the machine's own print service, if any, is left alone.

# cupsd starts its filters as lp and the cups-pdf backend as root: it runs as root (through sudo
# when the tests do not).
oc_cups_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

oc_cups_free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$((40000 + RANDOM % 20000))
        if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

oc_cups_start() {
    local dir=$1 port
    command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || { echo "cupsd no está instalado"; return 1; }
    oc_cups_stop
    oc_cups_as_root rm -rf "$dir"
    mkdir -p "$dir"/{etc/ppd,etc/ssl,spool/tmp,cache,state/certs,log}
    port=$(oc_cups_free_port) || { echo "sin puerto libre para cupsd"; return 1; }

    # Filters run as lp: they read the spool and write their temporary files there.
    cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
Printcap $dir/state/printcap
User lp
Group lp
SystemGroup root
FileDevice No
Sandboxing Relaxed
EOF
    # Open to this machine only, no authentication: a private server for tests.
    cat >"$dir/etc/cupsd.conf" <<EOF
LogLevel warn
Listen 127.0.0.1:$port
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
JobRetryLimit 0
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    oc_cups_as_root chown -R root:lp "$dir/spool" "$dir/cache"
    chmod 0770 "$dir/spool" "$dir/spool/tmp"
    chmod 0755 "$dir" "$dir/etc"

    # Started straight from this shell (a function in the background would run in a subshell, and
    # $! would name the subshell instead of cupsd).
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
    OC_CUPS_PID=$!
    OC_CUPS_DIR=$dir
    export OC_CUPS_DIR
    export CUPS_SERVER=$dir/cups.sock
    export OC_CUPS_PORT=$port
    export OC_CUPS_QUEUE=PDF

    local i
    for i in $(seq 1 100); do
        [ -S "$dir/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
        if [ ! -d "/proc/$OC_CUPS_PID" ]; then
            cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null
            OC_CUPS_PID=
            return 1
        fi
        sleep 0.1
    done
    # (lpadmin warns that printer drivers are deprecated: cups-pdf still comes as one.)
    lpadmin -h "$CUPS_SERVER" -p "$OC_CUPS_QUEUE" -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd \
        2> >(grep -v 'drivers are deprecated' >&2) &&
        lpadmin -h "$CUPS_SERVER" -d "$OC_CUPS_QUEUE" || {
        cat "$dir/log/error_log" 2>/dev/null
        oc_cups_stop
        return 1
    }
    echo "Servicio de impresión de prueba en $CUPS_SERVER y 127.0.0.1:$port ($dir)"
}

oc_cups_stop() {
    if [ -n "${OC_CUPS_PID:-}" ]; then
        oc_cups_as_root kill "$OC_CUPS_PID" 2>/dev/null || true
        wait "$OC_CUPS_PID" 2>/dev/null || true
    fi
    OC_CUPS_PID=
}
