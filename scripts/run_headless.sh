#!/usr/bin/env bash
# Inside Xvfb: start the shell, wait until its window is mapped and its picture
# has settled, save a screenshot, then keep the shell running until it ends.
set -uo pipefail
shell=$1
shot=$2
shift 2

"$shell" "$@" &
pid=$!
trap 'kill -INT $pid 2>/dev/null; wait $pid; exit $?' INT TERM

window=""
for _ in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Tessoric/ && $0 !~ /has no name/ {print $1; exit}')
    if [[ -n $window ]] && xwininfo -id "$window" 2>/dev/null | grep -q "IsViewable"; then
        break
    fi
    window=""
    sleep 0.1
done

if [[ -n $window ]]; then
    previous=""
    for _ in $(seq 1 50); do
        import -window "$window" "$shot" 2>/dev/null || true
        current=$(md5sum "$shot" 2>/dev/null | cut -d' ' -f1)
        [[ -n $current && $current == "$previous" ]] && break
        previous=$current
        sleep 0.4
    done
    echo "run: screenshot of the window saved to $shot"
else
    echo "run: the window did not appear"
fi
echo "run: the shell is running under Xvfb (pid $pid); press Ctrl-C to quit"
wait $pid
