# JUCE 7.0.5 from Debian's juce-modules-source, staged into the build tree with
# the project's native layer (modules/) laid over it. Each module group is its
# own static library so that code which needs only juce_core links only that.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(JUCE_DEPS REQUIRED IMPORTED_TARGET freetype2 alsa libpng libjpeg zlib)

include(JuceStaging)
set(KZ_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_audio_basics juce_audio_devices juce_audio_formats)
juce_stage_modules(DESTINATION "${CMAKE_BINARY_DIR}/juce_modules"
                   OVERLAY_DIR "${CMAKE_SOURCE_DIR}/modules"
                   MODULES ${KZ_JUCE_MODULES}
                   OUT_SOURCES KZ_JUCE_SOURCES)
set(KZ_JUCE_MODULE_DIR "${CMAKE_BINARY_DIR}/juce_modules")

# juce_core: strings, files, threads, assertion logging.
add_library(juce_core STATIC "${KZ_JUCE_MODULE_DIR}/juce_core/juce_core.cpp")
target_include_directories(juce_core SYSTEM PUBLIC "${KZ_JUCE_MODULE_DIR}" "${CMAKE_SOURCE_DIR}/juce_config")
target_compile_definitions(juce_core PUBLIC JUCE_LINUXFB=1 "JUCE_APP_CONFIG_HEADER=<JuceConfig.h>")
target_link_libraries(juce_core PUBLIC PkgConfig::JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)

# juce_gui: messages, timers, graphics and components over the project's
# framebuffer layer (DRM/KMS screens, libinput, udev hot-plug). No X11, GTK or
# curl: the staged unity files include modules/*/native/juce_linuxfb_* instead.
pkg_check_modules(LINUXFB_DEPS REQUIRED IMPORTED_TARGET libdrm libinput libudev xkbcommon)
add_library(juce_gui STATIC
    "${KZ_JUCE_MODULE_DIR}/juce_events/juce_events.cpp"
    "${KZ_JUCE_MODULE_DIR}/juce_data_structures/juce_data_structures.cpp"
    "${KZ_JUCE_MODULE_DIR}/juce_graphics/juce_graphics.cpp"
    "${KZ_JUCE_MODULE_DIR}/juce_gui_basics/juce_gui_basics.cpp")
target_link_libraries(juce_gui PUBLIC juce_core PkgConfig::LINUXFB_DEPS)

# juce_audio: sample buffers, audio and MIDI devices over ALSA (PCM and
# sequencer), WAV/AIFF formats. The ALSA and MIDI native files come from the
# overlay where the project replaces JUCE's.
add_library(juce_audio STATIC
    "${KZ_JUCE_MODULE_DIR}/juce_audio_basics/juce_audio_basics.cpp"
    "${KZ_JUCE_MODULE_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    "${KZ_JUCE_MODULE_DIR}/juce_audio_formats/juce_audio_formats.cpp")
target_link_libraries(juce_audio PUBLIC juce_gui)
