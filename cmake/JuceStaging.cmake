# Builds the JUCE modules the program needs from the module sources that
# Debian's juce-modules-source package installs, with the project's own Linux
# native layer in place of JUCE's X11 one.
#   1. The listed modules are copied into the build tree (configure time).
#   2. The project's files under OVERLAY_DIR (same layout as JUCE's module
#      tree) are copied over them; a file with JUCE's own name replaces JUCE's.
#   3. juce_events.cpp and juce_gui_basics.cpp get small insertions so that,
#      when JUCE_LINUXFB is 1, they include native/juce_linuxfb_*.cpp instead
#      of the X11 files. Each insertion must apply exactly once, otherwise
#      configuration stops (this catches another JUCE version).
# Re-running CMake rewrites nothing that did not change; editing an overlay
# file re-runs CMake and recompiles only the unity file that includes it.

set(JUCE_MODULES_SOURCE_DIR "/usr/share/juce/modules" CACHE PATH
    "Directory holding the JUCE module sources (Debian: juce-modules-source)")
set(JUCE_EXPECTED_VERSION "7.0.5" CACHE STRING "JUCE version the native layer is written for")

function(_juce_stage_insert var anchor insertion)
    string(FIND "${${var}}" "${anchor}" first)
    string(FIND "${${var}}" "${anchor}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE staging: anchor not found exactly once:\n${anchor}")
    endif()
    string(REPLACE "${anchor}" "${insertion}${anchor}" text "${${var}}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(_juce_stage_write path text)
    get_filename_component(name "${path}" NAME)
    set(tmp "${CMAKE_CURRENT_BINARY_DIR}/juce_staging_tmp/${name}")
    file(WRITE "${tmp}" "${text}")
    configure_file("${tmp}" "${path}" COPYONLY)   # touches path only on change
endfunction()

function(juce_stage_modules)
    cmake_parse_arguments(ARG "" "DESTINATION;OVERLAY_DIR;OUT_SOURCES" "MODULES" ${ARGN})

    set(src "${JUCE_MODULES_SOURCE_DIR}")
    if(NOT EXISTS "${src}/juce_core/juce_core.h")
        message(FATAL_ERROR "JUCE module sources not found in ${src}: install juce-modules-source")
    endif()
    file(STRINGS "${src}/juce_core/juce_core.h" ver REGEX "^ *version: ")
    string(REGEX REPLACE "^ *version: *" "" ver "${ver}")
    if(NOT ver STREQUAL JUCE_EXPECTED_VERSION)
        message(FATAL_ERROR "JUCE ${ver} found in ${src}; the native layer is written for ${JUCE_EXPECTED_VERSION}")
    endif()

    set(dst "${ARG_DESTINATION}")
    set(patched juce_events/juce_events.cpp juce_gui_basics/juce_gui_basics.cpp)
    file(GLOB_RECURSE overlay RELATIVE "${ARG_OVERLAY_DIR}" CONFIGURE_DEPENDS "${ARG_OVERLAY_DIR}/*")

    set(sources)
    foreach(m IN LISTS ARG_MODULES)
        # Files that the overlay or the patches provide are not copied, so a
        # re-run of CMake never overwrites them.
        set(excludes)
        foreach(f IN LISTS overlay patched)
            if(f MATCHES "^${m}/")
                string(REGEX REPLACE "([.+])" "\\\\\\1" rx "${f}")
                list(APPEND excludes REGEX "/${rx}$" EXCLUDE)
            endif()
        endforeach()
        file(COPY "${src}/${m}" DESTINATION "${dst}" ${excludes})
        list(APPEND sources "${dst}/${m}/${m}.cpp")
    endforeach()

    foreach(f IN LISTS overlay)
        configure_file("${ARG_OVERLAY_DIR}/${f}" "${dst}/${f}" COPYONLY)
    endforeach()

    # juce_events.cpp: the project's message loop.
    file(READ "${src}/juce_events/juce_events.cpp" text)
    _juce_stage_insert(text
        "#elif JUCE_LINUX || JUCE_BSD\n #include \"native/juce_linux_EventLoopInternal.h\"\n"
        "#elif (JUCE_LINUX || JUCE_BSD) && JUCE_LINUXFB\n #include \"native/juce_linux_EventLoopInternal.h\"\n #include \"native/juce_linuxfb_Messaging.cpp\"\n\n")
    _juce_stage_write("${dst}/juce_events/juce_events.cpp" "${text}")

    # juce_gui_basics.cpp: no X11 headers, and the project's windowing file.
    file(READ "${src}/juce_gui_basics/juce_gui_basics.cpp" text)
    string(REPLACE "#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1\n"
                   "#if ! JUCE_LINUXFB\n #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1\n#endif\n" text2 "${text}")
    if(text2 STREQUAL text)
        message(FATAL_ERROR "JUCE staging: JUCE_GUI_BASICS_INCLUDE_XHEADERS line not found")
    endif()
    _juce_stage_insert(text2
        "#elif JUCE_LINUX || JUCE_BSD\n #include \"native/x11/juce_linux_X11_Symbols.cpp\"\n"
        "#elif (JUCE_LINUX || JUCE_BSD) && JUCE_LINUXFB\n #include \"native/juce_linuxfb_Windowing.cpp\"\n\n")
    _juce_stage_write("${dst}/juce_gui_basics/juce_gui_basics.cpp" "${text2}")

    set(${ARG_OUT_SOURCES} ${sources} PARENT_SCOPE)
endfunction()
