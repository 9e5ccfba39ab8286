#!/usr/bin/env bash
# Prints the .text size of an archive of object files and its largest
# functions. usage: bench/code_size.sh ARCHIVE
set -euo pipefail
archive=$1
total=$(size -t "$archive" | awk '/\(TOTALS\)/ {print $1}')
awk -v t="$total" 'BEGIN { printf "engine code (.text, -Os): %d bytes (%.1f KiB)\n", t, t / 1024 }'
echo "largest functions:"
nm --size-sort -S -C --radix=d "$archive" 2>/dev/null | awk '$3 ~ /[tT]/' | sort -k2 -nr | head -12 |
  awk '{ size=$2+0; $1=""; $2=""; $3=""; printf "  %6d  %s\n", size, substr($0, 4) }'
