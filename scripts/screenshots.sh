#!/usr/bin/env bash
# Takes screenshots of the main window on a virtual display: a sample history (text, HTML,
# images, files, folders, pinned records), a hovered row, two selected rows, the search
# box, and an image preview. Usage: scripts/screenshots.sh [OUT_DIR] [SETTINGS_JSON]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
settings=${2:-'{"show_image_list": false}'}
./scripts/build.sh --target lyclip lyclip_xls fill_history >/dev/null
mkdir -p "$out"

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
app="$work/app"
mkdir -p "$app/data"
cp build/bin/lyclip build/bin/lyclip-xls "$app/"
cp -r build/bin/icon "$app/"
printf '%s' "$settings" >"$app/data/setting.ini"
build/tools/fill_history/fill_history "$app" sample >/dev/null

fdfile="$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$fdfile" >/dev/null 2>&1 &
pids=($!)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$fdfile")"
xsetroot -solid '#5b7083' 2>/dev/null || true
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 0.3
"$app/lyclip" &
pids+=($!)

win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '澜钥剪贴' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT

shot() {  # name: the window with a margin around it
  import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 40))+$((X - 20))+$((Y - 20))" +repage \
    "$out/$1.png"
}
row_y() { echo $((Y + 71 + 5 + 22 + 44 * $1)); }   # centre of list row N

xdotool mousemove $((X + 150)) $((Y - 10)); sleep 0.3
shot 01-window
xdotool mousemove $((X + 150)) "$(row_y 3)"; sleep 0.4
shot 02-hover
xdotool mousemove $((X + 100)) "$(row_y 2)" click 1; sleep 0.2
xdotool keydown ctrl mousemove $((X + 100)) "$(row_y 4)" click 1 keyup ctrl; sleep 0.2
xdotool mousemove $((X + 150)) "$(row_y 6)"; sleep 0.4
shot 03-selected
xdotool mousemove $((X + 182)) $((Y + 18)) click 1; sleep 0.3
xdotool type --delay 40 'commit'; sleep 0.6
shot 04-search
xdotool key ctrl+a BackSpace; sleep 0.3
xdotool mousemove $((X + 182)) $((Y + 18)) click 1; sleep 0.3
# The newest image record sits below the two pinned ones and two newer records.
xdotool mousemove $((X + 120)) "$(row_y 4)"; sleep 0.2
xdotool mousemove $((X + 122)) "$(row_y 4)"; sleep 1.5
import -window root "$out/05-preview.png"
# The context menus: one record, then a selection of two.
xdotool mousemove $((X + 100)) "$(row_y 3)" click 3; sleep 0.5
import -window root "$out/06-menu.png"
xdotool key Escape; sleep 0.3
xdotool mousemove $((X + 100)) "$(row_y 2)" click 1; sleep 0.2
xdotool keydown ctrl mousemove $((X + 100)) "$(row_y 3)" click 1 keyup ctrl; sleep 0.2
xdotool click 3; sleep 0.5
import -window root "$out/07-menu-selection.png"
xdotool key Escape; sleep 0.3
# The edit dialog of the first unpinned text record: "置顶", "添加到分组", "存为常用", "编辑".
xdotool mousemove $((X + 100)) "$(row_y 2)" click 1; sleep 0.2
xdotool click 3; sleep 0.5
xdotool key Down Down Down Down Return; sleep 1
import -window root "$out/08-edit.png"
xdotool key Escape; sleep 0.3
# The newest image pinned on the screen: "置顶", "添加到分组", "图钉".
xdotool mousemove $((X + 100)) "$(row_y 4)" click 1; sleep 0.2
xdotool click 3; sleep 0.5
xdotool key Down Down Down Return; sleep 0.8
import -window root "$out/09-pinned-image.png"

# The mail-merge assistant on a workbook that was copied as a file.
xdotool key Escape; sleep 0.2
cp tests/plugins/fixtures/名单.xls "$work/customers.xls"
printf 'file://%s\r\n' "$work/customers.xls" | xclip -selection clipboard -t text/uri-list &
pids+=($!)
sleep 1.5
xdotool mousemove $((X + 182)) $((Y + 18)) click 1; sleep 0.3
xdotool type --delay 40 'customers'; sleep 0.8
xdotool mousemove $((X + 100)) "$(row_y 0)" click 1; sleep 0.2
xdotool click 3; sleep 0.5
import -window root "$out/16-menu-workbook.png"
xdotool key Up Return; sleep 1.5
mwin=$(xdotool search --onlyvisible --name "^超级邮件合并$" | head -1 || true)
if [ -n "$mwin" ]; then
  eval "$(xdotool getwindowgeometry --shell "$mwin" | sed 's/^/M_/')"
  # Its data preview opened (the button below the field list), to show the rows too.
  xdotool mousemove --window "$mwin" 92 $((M_HEIGHT - 93)) click 1; sleep 0.5
  import -window root -crop "$((M_WIDTH + 20))x$((M_HEIGHT + 20))+$((M_X - 10))+$((M_Y - 10))" +repage \
    "$out/17-mail-merge.png"
  xdotool key Escape; sleep 0.3
else
  echo "the mail-merge dialog did not open" >&2
fi
xdotool mousemove $((X + 182)) $((Y + 18)) click 1; sleep 0.2
xdotool key ctrl+a BackSpace; sleep 0.3

# The settings window, page by page.
xdotool key Escape; sleep 0.2
xdotool mousemove $((X + 216)) $((Y + 18)) click 1; sleep 1
swin=$(xdotool search --onlyvisible --name "^设置$" | head -1)
eval "$(xdotool getwindowgeometry --shell "$swin" | sed 's/^/S_/')"
for i in 0 1 2 3 4 5; do
  xdotool mousemove $((S_X + 100)) $((S_Y + 16 + 4 + 44 * i + 20)) click 1; sleep 0.5
  import -window root -crop "$((S_WIDTH + 20))x$((S_HEIGHT + 20))+$((S_X - 10))+$((S_Y - 10))" +repage \
    "$out/1$i-settings-page-$i.png"
done

echo "screenshots in $out"
