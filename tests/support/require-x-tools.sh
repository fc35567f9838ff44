# Sourced by the scripts that drive windows on a private X server: exits 77
# (a skip for ctest) when a tool they need is not installed.
for tool in xvfb-run xauth import xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages xvfb, xauth, imagemagick, xdotool)"
    exit 77
  fi
done
