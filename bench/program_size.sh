#!/usr/bin/env bash
# Prints the size of tunedemo.exe and what each part of it costs in the
# file, from the linker's map: every input section that the file holds is
# counted for the folder (or library) it comes from; what is left is the PE
# headers, the section tables' padding to 512 bytes and the linker's own
# markers. With LIMIT, fails when the file is larger.
# usage: bench/program_size.sh PROGRAM MAP [LIMIT]
set -euo pipefail
export LC_ALL=C
program=$1
map=$2
limit=${3:-0}
file_size=$(stat -c %s "$program")

awk -v file_size="$file_size" -v limit="$limit" -v name="$(basename "$program")" '
  function hex(s,    i, v) {
    v = 0
    s = tolower(substr(s, 3))
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
  }
  function part(path) {
    if (path ~ /libtune_engine\.a/) return "engine (sequencer, commands, envelopes, control)"
    if (path ~ /libtune_audio\.a\((mixer|mix_runs|render)\./) return "mixer and render loop"
    if (path ~ /libtune_audio\.a/) return "streaming thread"
    if (path ~ /libtune_unpack\.a/) return "unpacker"
    if (path ~ /libtune_module\.a/) return "module loader and waveforms"
    if (path ~ /libtune_platform\.a/) return "platform (heaps, lock, thread, boxes, DirectSound)"
    if (path ~ /libtune_host\.a|tunedemo\.dir/) return "program entry, driver, memory blocks"
    if (path ~ /demo_image|program_song/) return "packed song"
    if (path ~ /lib(kernel32|user32|dsound)\.a/) return "import tables"
    return "other: " path
  }
  # Output sections: a name in the first column, address, size. Only those
  # with contents in the file count; .reloc is made by the linker itself.
  /^\.[a-z]+ +0x[0-9a-f]+ +0x[0-9a-f]+/ {
    section = $1
    in_file = (section != ".bss")
    if (section == ".reloc") { cost["relocations"] += hex($3); total += hex($3) }
    pending = ""
    next
  }
  # Input sections: " .name 0xaddress 0xsize file", the name alone on its line
  # when it is long.
  /^ [.*A-Za-z_]/ && NF == 1 { pending = $1; next }
  in_file && section != ".reloc" && NF >= 3 && $(NF-2) ~ /^0x/ && $(NF-1) ~ /^0x/ && $NF ~ /\.(obj|o|a)\)?$/ {
    size = hex($(NF-1))
    if (size > 0) {
      p = section == ".song" ? "packed song" : part($NF)
      cost[p] += size
      total += size
    }
    pending = ""
  }
  END {
    cost["PE headers, alignment padding, linker markers"] = file_size - total
    printf "%s: %d bytes (%.1f KiB)", name, file_size, file_size / 1024
    if (limit > 0) printf ", limit %d bytes", limit
    printf "\n"
    n = 0
    for (p in cost) order[++n] = p
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
      if (cost[order[j]] > cost[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
    for (i = 1; i <= n; i++) printf "  %6d  %5.1f%%  %s\n", cost[order[i]], 100 * cost[order[i]] / file_size, order[i]
    if (limit > 0 && file_size > limit) {
      printf "%s is %d bytes larger than its limit\n", name, file_size - limit
      exit 1
    }
  }
' "$map"
