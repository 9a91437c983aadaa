# Sourced by ./test: a throwaway PostgreSQL server for the database-facing tests.
#   oc_pg_start DIR   initdb in DIR/data, start on 127.0.0.1 at a free port, create a user with a
#                     password and an empty database; exports OC_PG_HOST, OC_PG_PORT, OC_PG_USER,
#                     OC_PG_PASSWORD, OC_PG_DATABASE for the tests.
#   oc_pg_stop        stops the server started here (safe to call more than once).

OC_PG_BIN=${OC_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}

# The server refuses to run as root: run it as the postgres system user then.
oc_pg_as_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

oc_pg_free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$(( 40000 + RANDOM % 20000 ))
        if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

oc_pg_start() {
    local dir=$1
    [ -x "$OC_PG_BIN/initdb" ] || { echo "PostgreSQL no está instalado ($OC_PG_BIN)"; return 1; }
    rm -rf "$dir"
    mkdir -p "$dir/data" "$dir/socket"
    if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$dir"; fi
    OC_PG_DIR=$dir
    export OC_PG_HOST=127.0.0.1
    OC_PG_PORT=$(oc_pg_free_port) || { echo "sin puerto libre"; return 1; }
    export OC_PG_PORT
    export OC_PG_USER=oc_prueba
    export OC_PG_PASSWORD="Clave-Prueba-$RANDOM$RANDOM"
    export OC_PG_DATABASE=oc_prueba
    local pwfile="$dir/pw"
    printf '%s\n' "$OC_PG_PASSWORD" > "$pwfile"
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$pwfile"; fi
    oc_pg_as_owner "$OC_PG_BIN/initdb" -D "$dir/data" -U "$OC_PG_USER" --pwfile="$pwfile" -A scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; return 1; }
    rm -f "$pwfile"
    local options="-c listen_addresses=127.0.0.1 -p $OC_PG_PORT -k $dir/socket -c fsync=off -c synchronous_commit=off"
    local owner=""
    if [ "$(id -u)" -eq 0 ]; then owner="runuser -u postgres --"; fi
    # The tests that stop and restart the server between two reports use these two commands.
    export OC_PG_STOP_COMMAND="$owner $OC_PG_BIN/pg_ctl -D $dir/data -m fast -w stop"
    export OC_PG_START_COMMAND="$owner $OC_PG_BIN/pg_ctl -D $dir/data -l $dir/server.log -w -t 60 -o '$options' start"
    oc_pg_as_owner "$OC_PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" \
        start >/dev/null || { cat "$dir/server.log"; return 1; }
    PGPASSWORD=$OC_PG_PASSWORD psql -q -h 127.0.0.1 -p "$OC_PG_PORT" -U "$OC_PG_USER" -d postgres \
        -c "CREATE DATABASE $OC_PG_DATABASE" >/dev/null || return 1
    echo "PostgreSQL de prueba en 127.0.0.1:$OC_PG_PORT ($dir)"
}

oc_pg_stop() {
    if [ -n "${OC_PG_DIR:-}" ] && [ -f "$OC_PG_DIR/data/postmaster.pid" ]; then
        oc_pg_as_owner "$OC_PG_BIN/pg_ctl" -D "$OC_PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    OC_PG_DIR=
}
