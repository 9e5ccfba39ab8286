# tune_embed_song(<target> NAME <identifier> SONG <file>)
#
# Compiles a song into <target> at build time. SONG is an XM file, a module
# image or packed data (recognised by content); the tune command converts it,
# checks it and packs it, and the packed bytes become two constants that the
# target's code can use after #include "<identifier>.h":
#
#   extern const unsigned char <identifier>[];    /* the packed song */
#   extern const size_t <identifier>_size;         /* its size in bytes */
#
# Unpack them with TunePackedSize and TuneUnpack (tune/player.h). The song is
# converted again whenever the file changes; a file the converter refuses
# fails the build with its one-line reason.
set(_TUNE_EMBED_ARRAY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tune_embed_array.cmake)

function(tune_embed_song target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;SONG" "")
  if(NOT ARG_NAME OR NOT ARG_SONG OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tune_embed_song(${target} NAME <identifier> SONG <file>)")
  endif()
  if(NOT ARG_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "tune_embed_song: NAME ${ARG_NAME} is not a C identifier")
  endif()
  if(TARGET tune::tune)
    set(tool tune::tune)
  elseif(TARGET tune)
    set(tool tune)  # inside the tune project itself
  else()
    message(FATAL_ERROR "tune_embed_song: the tune command is not known here (find_package(tune) first)")
  endif()
  get_filename_component(song ${ARG_SONG} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  # C where the project has C, else C++ (the array keeps C linkage either way).
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if("C" IN_LIST languages)
    set(extension c)
  else()
    set(extension cpp)
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/tune_embed/${ARG_NAME})
  set(packed ${dir}/${ARG_NAME}.qv)
  set(source ${dir}/${ARG_NAME}.${extension})
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${tool} convert ${song} -o ${packed} --pack
    DEPENDS ${song} ${tool}
    COMMENT "Packing ${ARG_SONG} as ${ARG_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${source} ${dir}/${ARG_NAME}.h
    COMMAND ${CMAKE_COMMAND} -DINPUT=${packed} -DNAME=${ARG_NAME} -DSOURCE=${source}
      -DHEADER=${dir}/${ARG_NAME}.h -P ${_TUNE_EMBED_ARRAY_SCRIPT}
    DEPENDS ${packed} ${_TUNE_EMBED_ARRAY_SCRIPT}
    COMMENT "Compiling ${ARG_NAME} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${dir}/${ARG_NAME}.h)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
