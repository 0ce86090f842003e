# Unity builds: a target's sources are compiled in batches, each batch one
# translation unit that includes its files in turn. Headers (the framework's,
# JUCE's, GoogleTest's) are parsed once per batch instead of once per file,
# a large part of what a cold build costs. Off (-DKZ_UNITY_BUILD=OFF) every
# file compiles on its own again, which also shows a file that forgot an
# include its batch neighbours happened to provide.
option(KZ_UNITY_BUILD "Compile the project's targets in batches of sources (unity build)" ON)
set(KZ_UNITY_BATCH_SIZE 12 CACHE STRING "Sources per unity batch")

# Sources that keep a translation unit of their own: their file-local names
# (anonymous namespaces, static functions) repeat names of other files in the
# same library. Paths relative to the source root. A new file that clashes
# with its batch neighbours joins this list (or gets distinct names). Test
# files do not: a file of its own compiles GoogleTest's and the framework's
# inline code once more. A test file that clashes puts what it declares, its
# cases too, in a namespace named after the file.
set(KZ_UNITY_OWN_UNIT
    KZFramework/Controls/ScrollBar.cpp
    KZFramework/Controls/Slider.cpp
    KZFramework/Controls/TextBox.cpp
)

# kz_unity_build(<target>... [BATCH_SIZE n]): batches of n sources (default
# KZ_UNITY_BATCH_SIZE).
function(kz_unity_build)
    cmake_parse_arguments(ARG "" "BATCH_SIZE" "" ${ARGN})
    if(NOT KZ_UNITY_BUILD)
        return()
    endif()
    if(NOT ARG_BATCH_SIZE)
        set(ARG_BATCH_SIZE ${KZ_UNITY_BATCH_SIZE})
    endif()
    foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_MODE BATCH
            UNITY_BUILD_BATCH_SIZE ${ARG_BATCH_SIZE})
        # g++ warns of a type that uses an anonymous namespace in any file but
        # the main one, which in a batch is every file: the warning means
        # nothing there.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
            file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
            if(relative IN_LIST KZ_UNITY_OWN_UNIT)
                set_source_files_properties("${source}" DIRECTORY "${dir}"
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
endfunction()
