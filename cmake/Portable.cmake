# The portable release's build (FERROX_PORTABLE): binaries for any desktop Linux with glibc 2.35
# or newer. They may need only what every such system has under the same name (glibc, X11,
# ALSA, FreeType, fontconfig); the C++ runtime and every other library are linked in, from
# static archives of position-independent code that tools/portable/build-deps.sh builds from
# Debian's sources into FERROX_PORTABLE_DEPS. tests/portable-binaries.sh holds the result to
# that.
set(FERROX_PORTABLE_DEPS "" CACHE PATH "The prefix tools/portable/build-deps.sh installed into")
if(NOT EXISTS "${FERROX_PORTABLE_DEPS}/.complete")
    message(FATAL_ERROR "FERROX_PORTABLE needs FERROX_PORTABLE_DEPS: run tools/portable/build-deps.sh PREFIX first")
endif()

add_link_options(-static-libstdc++ -static-libgcc)

# The archives, alone in one folder searched before the system's, so that a library named by
# -l (JUCE's zlib) or by name (JUCE's pictures, render/CMakeLists.txt) is taken from its archive.
set(FERROX_STATIC_ARCHIVES ${CMAKE_BINARY_DIR}/static-archives)
file(MAKE_DIRECTORY ${FERROX_STATIC_ARCHIVES})
foreach(library png16 jpeg z FLAC ogg vorbis vorbisenc vorbisfile opus opusfile tag mpg123 sndfile)
    set(archive ${FERROX_PORTABLE_DEPS}/lib/lib${library}.a)
    if(NOT EXISTS ${archive})
        message(FATAL_ERROR "The portable build needs ${archive}")
    endif()
    file(CREATE_LINK ${archive} ${FERROX_STATIC_ARCHIVES}/lib${library}.a SYMBOLIC)
endforeach()
link_directories(BEFORE ${FERROX_STATIC_ARCHIVES})
list(PREPEND CMAKE_PREFIX_PATH ${FERROX_PORTABLE_DEPS})
set(ENV{PKG_CONFIG_PATH} "${FERROX_PORTABLE_DEPS}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")

# JUCE's pictures: libpng and libjpeg, by name, so from their archives, with the headers they
# were built with.
set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES INTERFACE_LINK_LIBRARIES "png16;jpeg;z;m"
    INTERFACE_INCLUDE_DIRECTORIES "${FERROX_PORTABLE_DEPS}/include;${FERROX_PORTABLE_DEPS}/include/libpng16")
