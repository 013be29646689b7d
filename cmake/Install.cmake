# Installation follows the prefix: a system package puts the bundles where Linux hosts look
# (/usr/lib/vst3, /usr/lib/lv2, /usr/lib/ladspa), the programs in /usr/bin, their manual pages, the app's
# desktop entry and icons under /usr/share. tools/setup.sh installs for one user instead, by
# setting the bundles' folders to ~/.vst3, ~/.lv2 and ~/.ladspa and the prefix to ~/.local.
include(GNUInstallDirs)
set(FERROX_VST3_INSTALL_DIR "lib/vst3" CACHE PATH "Where the VST3 bundle goes (relative to the prefix, or absolute)")
set(FERROX_LV2_INSTALL_DIR "lib/lv2" CACHE PATH "Where the LV2 bundle goes (relative to the prefix, or absolute)")
# Not GNUInstallDirs' multiarch folder: LADSPA hosts look in /usr/lib/ladspa.
set(FERROX_LADSPA_INSTALL_DIR "lib/ladspa" CACHE PATH "Where the LADSPA library goes (relative to the prefix, or absolute)")

# A bundle (the folder `bundle`, which holds the library `target` makes) as hosts load it:
# libraries are read, not run (0644), and stripped when the install is (cpack's packages are);
# install(DIRECTORY) strips nothing by itself.
function(ferrox_install_bundle target bundle destination)
    install(DIRECTORY "${bundle}" DESTINATION "${destination}"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    if(IS_ABSOLUTE "${destination}")
        set(root "${destination}")
    else()
        set(root "\${CMAKE_INSTALL_PREFIX}/${destination}")
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB_RECURSE libraries \"\$ENV{DESTDIR}${root}/$<TARGET_FILE_NAME:${target}>\")
            foreach(library IN LISTS libraries)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\${library}\")
            endforeach()
        endif()")
endfunction()

include(cmake/ManPage.cmake)
ferrox_add_man_page(ferrox-render ferrox-render "render audio files through the Ferrox equaliser")

foreach(format IN LISTS FERROX_FORMATS)
    if(format STREQUAL "VST3")
        ferrox_install_bundle(Ferrox_VST3 "$<GENEX_EVAL:$<TARGET_PROPERTY:Ferrox_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
                              "${FERROX_VST3_INSTALL_DIR}")
    elseif(format STREQUAL "Standalone")
        # The app as Linux names programs, with its manual page, desktop entry and icons.
        install(TARGETS Ferrox_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
        ferrox_add_man_page(Ferrox_Standalone ferrox "the Ferrox equaliser as an app, through JACK or ALSA")
        install(FILES packaging/ferrox.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
        add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/ferrox.png
            COMMAND ferrox-art --icons ${CMAKE_BINARY_DIR}/icons/hicolor
            DEPENDS ferrox-art
            COMMENT "The app's icons"
            VERBATIM)
        add_custom_target(ferrox-icons ALL DEPENDS ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/ferrox.png)
        install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
    endif()
endforeach()

# The LV2 bundle is ours, not one of JUCE's formats.
ferrox_install_bundle(Ferrox_LV2 "${FERROX_LV2_BUNDLE}" "${FERROX_LV2_INSTALL_DIR}")

# The LADSPA library, read like the bundles' libraries (0644); cpack strips it.
install(TARGETS Ferrox_LADSPA LIBRARY DESTINATION "${FERROX_LADSPA_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The licence and the history, where Debian keeps them for every package.
install(FILES packaging/copyright DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ferrox")
# A package with a Debian revision keeps its history as changelog.Debian.gz.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
    COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
    DEPENDS packaging/changelog)
add_custom_target(ferrox-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ferrox")

# cpack -G DEB: the package a Debian user installs like any other.
set(CPACK_PACKAGE_NAME "ferrox")
set(CPACK_PACKAGE_VENDOR "Tessary")
set(CPACK_PACKAGE_CONTACT "Tessary <${FERROX_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-band equaliser plug-in (VST3, LV2, LADSPA, app) and renderer")
# The long description; CPack puts the summary before it and lays the lines out as Debian does.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ferrox is a four-band equaliser: band 1 a bell or a low shelf, bands 2 and 3
bells, band 4 a bell or a high shelf, followed by a high-pass and a low-pass
filter and an output volume, with a VU-style meter in its window.

This package holds the VST3 and LV2 plug-ins for Linux audio hosts, a
LADSPA plug-in for SoX, ffmpeg, GStreamer and Audacity, the same equaliser
as an app of its own (JACK, PipeWire's JACK or ALSA), and ferrox-render,
which renders WAV, AIFF and FLAC files through it from the command line, in
pipes and in batches.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries it links, as dpkg-shlibdeps finds them
# and those JUCE opens at run time for its windows, which no linker sees (libX11 itself comes
# from the app, which links it); JACK is opened when there is one, as x42's plug-ins do.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
# Debian's revision of the upstream version: ferrox_1.2.0-1_amd64.deb.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessary.audio")
set(CPACK_STRIP_FILES ON)

# Every binary carries code compiled from Debian's JUCE sources, which Debian asks to name.
execute_process(COMMAND dpkg-query -W -f=\${Version} juce-modules-source OUTPUT_VARIABLE juce_version ERROR_QUIET)
if(juce_version)
    set(FERROX_BUILT_USING "juce-modules-source (= ${juce_version})")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/FinishPackage.cmake.in ${CMAKE_BINARY_DIR}/FinishPackage.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/FinishPackage.cmake)
include(CPack)
