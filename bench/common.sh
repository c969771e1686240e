# Shared by the benchmark scripts (sourced, not run). The caller sets ROOT (the source tree) and
# BUILD (the benchmark build) first.

# Builds the given targets (configuring $BUILD for the benchmarks if needed), then runs the
# calling script again in a network namespace of its own; returns only inside that namespace.
bench_enter_namespace() {
    if [ -n "${TW_BENCH_INSIDE:-}" ]; then
        return 0
    fi
    if [ -f "$BUILD/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD" -DBUILD_BENCH=ON >/dev/null
    else
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=ON \
            >/dev/null
    fi
    cmake --build "$BUILD" --target "$@" >/dev/null
    if [ "$(id -u)" = 0 ]; then
        exec unshare --net env TW_BENCH_INSIDE=1 bash "$0" "$BUILD"
    fi
    exec unshare --user --map-root-user --net env TW_BENCH_INSIDE=1 bash "$0" "$BUILD"
}

# Makes WORK, a fresh folder under /tmp named after $1; at exit every process in PIDS is ended
# and the folder removed.
bench_work_folder() {
    WORK=$(mktemp -d "/tmp/$1.XXXXXX")
    PIDS=()
    trap bench_cleanup EXIT
}

bench_cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}

# Serves $WORK/www from nginx on 127.0.0.1:$PORT for at most $1 seconds and waits until it
# answers. $2 is the access log's format; $3 more locations of the server.
bench_start_nginx() {
    local limit_s=$1 log_format=$2 locations=$3
    mkdir -p "$WORK/nginx"
    cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $WORK/nginx/nginx.pid; error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  log_format bench '$log_format';
  access_log $WORK/nginx/access.log bench;
  client_body_temp_path $WORK/nginx/body; proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi; uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  sendfile on; tcp_nopush on; default_type application/octet-stream;
  server {
    listen 127.0.0.1:$PORT; root $WORK/www;
    location / { }
    $locations
  }
}
CONF
    timeout --signal=KILL "$limit_s" nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" \
        -e "$WORK/nginx/error.log" &
    PIDS+=($!)
    local _
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$PORT/" 2>/dev/null && return 0
        sleep 0.05
    done
}
