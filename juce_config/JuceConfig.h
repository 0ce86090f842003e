// JUCE configuration for every translation unit that includes a JUCE header
// (the JUCE library itself, the program and the tests). Included by JUCE
// through JUCE_APP_CONFIG_HEADER; JUCE_LINUXFB comes from the command line
// because juce_gui_basics.cpp needs it before this header is read.
#pragma once

#define JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED 1
#define JUCE_STANDALONE_APPLICATION 1
#define JUCE_MODAL_LOOPS_PERMITTED 1       // AlertWindow::showMessageBox, runModalLoop
#define JUCE_DISPLAY_SPLASH_SCREEN 0       // else every ResizableWindow shows a logo for 2 s
#define JUCE_REPORT_APP_USAGE 0
#define JUCE_LOG_ASSERTIONS 1
#define JUCE_CHECK_MEMORY_LEAKS 1          // same value everywhere: it changes class layouts

#define JUCE_USE_CURL 0
#define JUCE_LOAD_CURL_SYMBOLS_LAZILY 0
#define JUCE_CATCH_UNHANDLED_EXCEPTIONS 0

#define JUCE_USE_FREETYPE 1                // system FreeType
#define JUCE_USE_FREETYPE_AMALGAMATED 0

#define JUCE_USE_XRANDR 0                  // ignored by the framebuffer layer anyway
#define JUCE_USE_XINERAMA 0
#define JUCE_USE_XSHM 0
#define JUCE_USE_XRENDER 0
#define JUCE_USE_XCURSOR 0
#define JUCE_DISABLE_NATIVE_FILECHOOSERS 1

#define JUCE_WEB_BROWSER 0                 // juce_gui_extra is not built

#define JUCE_ALSA 1
#define JUCE_JACK 0
#define JUCE_BELA 0

#define JUCE_USE_FLAC 0                    // WAV (and AIFF) only, no codec libraries
#define JUCE_USE_OGGVORBIS 0
#define JUCE_USE_MP3AUDIOFORMAT 0
#define JUCE_USE_LAME_AUDIO_FORMAT 0
#define JUCE_USE_WINDOWS_MEDIA_FORMAT 0
