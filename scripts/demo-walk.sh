# The walk of scripts/demo, sourced by it: drives the client as a user would, with xdotool on the
# display, and checks each step in the client's log and the simulator's transcript. Uses the
# variables of scripts/demo: build, demo, scripts, transcript, client, pids.

step=
log=
window=

walk_step() {
    step=$1
    echo "demo: $step"
}

walk_fail() {
    trap - ERR
    echo "demo: step \"$step\" failed: $*" >&2
    if [ -n "$log" ]; then
        echo "demo: the end of the client's log, $log:" >&2
        tail -n 20 "$log" >&2 || true
    fi
    exit 1
}
# A command that fails outside a check names itself, rather than ending the walk in silence.
set -E
trap 'walk_fail "the command \"$BASH_COMMAND\" failed"' ERR

# Polls a condition; false after SECONDS. While a client is expected to run, its end fails the step.
within() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if [ -n "$client" ] && ! kill -0 "$client" 2>/dev/null; then
            client=
            walk_fail "the client ended"
        fi
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

logged() { grep -qF -- "$1" "$log"; }
log_count() { grep -cF -- "$1" "$log" || true; }
answers_above() { [ "$(log_count "Incoming message: stat")" -gt "$1" ]; }
in_transcript() { grep -qF -- "$1" "$transcript"; }
expect_log() { within "${2:-30}" logged "$1" || walk_fail "no \"$1\" in the client's log"; }
expect_frame() { within 30 in_transcript "\"type\":\"$1\"" || walk_fail "the simulator received no $1"; }

# xdotool search with its arguments, the windows found one per line, sorted. A search fails when a
# window goes away while it runs, so it is tried again; nothing found prints nothing.
search_windows() {
    local found=
    for _ in $(seq 1 10); do
        found=$(xdotool search "$@" 2>/dev/null) && break
        sleep 0.1
    done
    [ -z "$found" ] || echo "$found" | sort
}
# The client's visible windows; there is always one, the tray icon.
visible_windows() { search_windows --onlyvisible --class '^ostrel$'; }
# Sets window to a visible window of the client that was not among BEFORE.
new_window() {
    window=$(comm -13 <(echo "$1") <(visible_windows) | sed -n 1p)
    [ -n "$window" ]
}
shown() {
    window=$(search_windows --onlyvisible --name "^$1\$" | sed -n 1p)
    [ -n "$window" ]
}
gone() { ! visible_windows | grep -qx "$1"; }
expect_window() { within 30 shown "$1" || walk_fail "no window \"$1\""; }

# Saves DEMO_DIR/NAME.png of the window (optionally cropped) once it has finished drawing: two
# shots in a row alike, and more than a few colours (a window not yet drawn is black).
shoot() {
    local name=$1 target=$2 crop=${3:-} file=$demo/$1.png previous=$demo/.previous-shot.png
    rm -f "$previous"
    for _ in $(seq 1 40); do
        if import -window "$target" "$file" 2>/dev/null; then
            [ -z "$crop" ] || convert "$file" -crop "$crop" +repage "$file"
            if [ -f "$previous" ] && compare -metric AE "$file" "$previous" null: 2>/dev/null \
                && [ "$(identify -format %k "$file")" -gt 16 ]; then
                rm -f "$previous"
                return 0
            fi
            mv "$file" "$previous"
        fi
        sleep 0.25
    done
    walk_fail "the picture $name.png did not settle"
}

moved_since() {
    shoot "$2" "$window"
    ! compare -metric AE "$demo/$1.png" "$demo/$2.png" null: 2>/dev/null
}

start_client() {
    local stamp=$demo/.client-started
    touch "$stamp"
    # A short monitoring period, so that the first connection report comes soon. No system bus: where
    # logind knows the session (a login over ssh), the client would take the stand-in screensaver for
    # a screen that only blanked and wait for the session itself to be locked.
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/ostrel-demo XDG_CONFIG_HOME=$demo/config \
        "$build/app/ostrel" --delay 2000 "$@" >>"$demo/client-output.txt" 2>&1 &
    client=$!
    log=
    within 60 new_log_since "$stamp" || walk_fail "the client wrote no log"
}
new_log_since() {
    log=$(find "$demo/config/ostrel/logs" -name '*.txt' -newer "$1" 2>/dev/null | sed -n 1p)
    [ -n "$log" ]
}

stop_expected() {
    local deadline=$((SECONDS + 30)) status=0
    while kill -0 "$client" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || walk_fail "the client is still running"
        sleep 0.2
    done
    wait "$client" || status=$?
    client=
    [ $status = 0 ] || walk_fail "the client ended with exit code $status"
}

# Types into the login dialog's fields and presses OK, with the mouse and keys as a user does; the
# points are the fields' and the button's middles in the 300 x 400 dialog.
fill_login() {
    timeout 10 xdotool windowfocus --sync "$window" || walk_fail "the login dialog took no keyboard focus"
    xdotool mousemove --window "$window" 140 135 click 1 key ctrl+a type --delay 60 "$1"
    xdotool mousemove --window "$window" 140 195 click 1 key ctrl+a type --delay 60 "$2"
}
press_login_ok() { xdotool mousemove --window "$window" 215 358 click 1; }

# Right-clicks the icon in the tray host and leaves the menu open in window.
open_tray_menu() {
    local panel before
    panel=$(search_windows --name '^panel$' | sed -n 1p)
    [ -n "$panel" ] || walk_fail "no tray host on the display"
    eval "$(xdotool getwindowgeometry --shell "$panel" | grep -E '^(WIDTH|HEIGHT)=' | sed 's/^/panel_/')"
    before=$(visible_windows)
    # Held until the menu shows: a release that comes at once can close it again.
    xdotool mousemove --window "$panel" $((panel_WIDTH / 2)) $((panel_HEIGHT / 2)) mousedown 3
    within 20 new_window "$before" || { xdotool mouseup 3; walk_fail "the tray menu did not open"; }
    xdotool mouseup 3
}

# The screen's top right corner with the open menu and the tray icon.
tray_corner() {
    local X Y WIDTH HEIGHT SCREEN WINDOW screen_width
    eval "$(xdotool getwindowgeometry --shell "$window")"
    screen_width=$(xdotool getdisplaygeometry | cut -d' ' -f1)
    echo "$((screen_width - X + 40))x$((Y + HEIGHT + 20))+$((X - 40))+0"
}

walk_the_road() {
    local saver_in saver_out before line
    walk_step "starting a stand-in screensaver and the gateway simulator"
    # A failed walk leaves no pictures of an earlier one behind.
    rm -f "$demo"/{login,balloon,tray-menu,statistics-1,statistics-2,login-remembered}.png "$demo/client-output.txt"
    coproc saver { /usr/bin/python3 "$scripts/demo-screensaver"; }
    pids+=("$saver_PID")
    saver_in=${saver[1]} saver_out=${saver[0]}
    read -r -t 20 line <&"$saver_out" && [ "$line" = ready ] || walk_fail "the stand-in screensaver did not start"
    start_simulator || walk_fail "the gateway simulator did not start"
    # Another application on the workstation with one UDP endpoint, for the connection report: the
    # client leaves its own connection out when the gateway is at 127.0.0.1.
    /usr/bin/python3 -c 'import signal, socket
endpoint = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
endpoint.bind(("127.0.0.1", 0))
signal.pause()' &
    pids+=($!)

    walk_step "the client starts and connects"
    start_client "$@"
    within 60 logged "Translation loaded" || walk_fail "the client did not get past its start (no system tray?)"
    expect_log "Connected to auth server"
    walk_step "update check: the versions are equal"
    expect_frame getUpdates
    expect_log "Ostrel is up-to-date"
    walk_step "login by the workstation's address: refused"
    expect_frame authByIp
    expect_log "Auth by IP has failed"
    walk_step "login by the domain user: refused"
    expect_frame authByDomain
    expect_log "Auth by Domain has failed"

    walk_step "the login dialog: typing demo / demo and pressing OK"
    expect_window "Ostrel login"
    fill_login demo demo
    shoot login "$window"
    before=$(visible_windows)
    press_login_ok
    expect_frame authByLogin
    expect_log "Success auth by login/pass"
    within 10 gone "$window" || walk_fail "the login dialog stayed open"

    walk_step "a balloon from the gateway"
    expect_log "Incoming message: baloon"
    within 10 new_window "$before" || walk_fail "no balloon window"
    shoot balloon root "640x200+$(($(xdotool getdisplaygeometry | cut -d' ' -f1) - 640))+0"
    within 10 gone "$window" || walk_fail "the balloon stayed"

    walk_step "the tray menu: Status"
    open_tray_menu
    shoot tray-menu root "$(tray_corner)"
    xdotool key Down Down Return
    expect_log 'Tray button "Status" has been pressed'
    expect_window "Ostrel statistics"

    walk_step "statistics arriving and moving"
    within 30 answers_above 0 || walk_fail "no statistics answer"
    shoot statistics-1 "$window"
    within 30 answers_above "$(log_count "Incoming message: stat")" || walk_fail "no further statistics answer"
    # The answer is in the log before the dialog has drawn it.
    within 10 moved_since statistics-1 statistics-2 || walk_fail "the statistics did not move"

    walk_step "a connection report"
    expect_frame appConnectionInit

    walk_step "the screensaver locks the session: logout and close"
    echo lock >&"$saver_in"
    read -r -t 20 line <&"$saver_out" && [ "$line" = "sent lock" ] || walk_fail "the stand-in screensaver did not lock"
    expect_log "Event listener: LOCK EVENT"
    expect_frame logout
    stop_expected

    walk_step "the next start: \"Remember me\" filled the login dialog; OK, then Quit"
    start_client "$@"
    expect_log "Auth by Domain has failed" 60
    expect_window "Ostrel login"
    shoot login-remembered "$window"
    press_login_ok
    expect_log "Success auth by login/pass"
    logged "Password:  (hashed)" || walk_fail "the password was not the remembered one"
    open_tray_menu
    xdotool key Up Return
    expect_log "Tray button 'Quit' has been pressed"
    stop_expected

    cat <<SUMMARY
demo: the whole road walked in $SECONDS s. In $demo:
  login.png                 the login dialog, filled in
  balloon.png               the gateway's balloon at the tray icon
  tray-menu.png             the tray menu, logged in
  statistics-1.png, -2.png  the statistics dialog at two answers of the gateway
  login-remembered.png      the login dialog at the next start, filled by "Remember me"
  transcript.jsonl          the simulator's transcript: every frame and answer, one JSON line each
  config/ostrel/            the client's settings and logs (this run's last: ${log#"$demo/"})
SUMMARY
}
