#!/bin/bash
# The showcase: hox-convert draws a test image, converts it into every format
# the generated path writes, in each layout, through both paths, and writes a
# contact sheet to build/demo/.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/build/linux-x86/tools/hox-convert" --demo "$root/build/demo"
