# What `cmake --install` puts where, and the Debian packages CPack makes of it (`cpack -G DEB` in
# the build folder, or the `packages` target). Three packages, one per install component:
#   korvela         the game, its desktop entry, icons, metainfo and manual page
#   korvela-data    the data assets (the same on every architecture)
#   korvela-server  the back-end, its two configs, its systemd units and manual page
# Packages always install under /usr; build them from a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr so the data folder compiled into the programs is the packaged one
# (from any other tree the programs still find it, relative to their own folder).

set(KORVELA_HOMEPAGE "https://korvela.example.org" CACHE STRING "The project's web address, for the metainfo")
set(KORVELA_MAINTAINER_EMAIL "maintainers@korvela.example.org" CACHE STRING "The packages' maintainer address")
# The date of this version's release: fixed, so a package built twice is the same.
set(KORVELA_RELEASE_DATE 2027-01-04)
set(KORVELA_RELEASE_DATE_RFC2822 "Mon, 04 Jan 2027 00:00:00 +0000")
set(KORVELA_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd units go, under the prefix")

set(generated ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/org.korvela.Korvela.metainfo.xml.in ${generated}/org.korvela.Korvela.metainfo.xml @ONLY)
configure_file(packaging/korvela.6 ${generated}/korvela.6 @ONLY)
configure_file(packaging/korvela-server.1 ${generated}/korvela-server.1 @ONLY)
configure_file(packaging/changelog.in ${generated}/changelog.Debian @ONLY)

# Manual pages and the changelog go compressed, as Debian wants them; -n keeps no time stamp.
set(compressed "")
foreach(file korvela.6 korvela-server.1 changelog.Debian)
    add_custom_command(OUTPUT ${generated}/${file}.gz
        COMMAND gzip -9 -n -c ${generated}/${file} > ${generated}/${file}.gz
        DEPENDS ${generated}/${file}
        COMMENT "Compressing ${file}")
    list(APPEND compressed ${generated}/${file}.gz)
endforeach()
add_custom_target(korvela_packaging_files ALL DEPENDS ${compressed})

# The game, in the games' own folder (Debian's /usr/games, on every player's PATH).
install(TARGETS korvela RUNTIME DESTINATION ${KORVELA_GAME_BINDIR} COMPONENT game)
install(FILES packaging/org.korvela.Korvela.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
install(FILES ${generated}/org.korvela.Korvela.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT game)
foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES packaging/icons/${size}x${size}/korvela.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT game)
endforeach()
install(FILES ${generated}/korvela.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)

# Its data: <datadir>/korvela/assets, found from the binary (platform/core/assets.h).
install(DIRECTORY assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/korvela/assets COMPONENT data)

# The back-end and what it reads at start (server/main.cpp looks in <datadir>/korvela-server).
if(KORVELA_SERVER)
    install(TARGETS korvela-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
    install(FILES server/statistics.json server/ads.json DESTINATION ${CMAKE_INSTALL_DATADIR}/korvela-server
            COMPONENT server)
    install(FILES deploy/korvela-server.service deploy/korvela-server@.service
            DESTINATION ${KORVELA_SYSTEMD_UNIT_DIR} COMPONENT server)
    install(FILES ${generated}/korvela-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
endif()

# Each package's own copyright and changelog, as Debian asks.
foreach(package korvela korvela-data korvela-server)
    if(package STREQUAL "korvela")
        set(component game)
    elseif(package STREQUAL "korvela-data")
        set(component data)
    else()
        set(component server)
    endif()
    install(FILES packaging/copyright ${generated}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KORVELA developers")
set(CPACK_PACKAGE_CONTACT "The KORVELA developers <${KORVELA_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game data)
if(KORVELA_SERVER)
    list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORVELA_HOMEPAGE})
# Libraries the programs link are found by dpkg-shlibdeps; those they open at run time are named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME korvela)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# Opened at run time (platform/window/sdl_library.cpp, platform/net/curl_library.cpp,
# platform/notify/notify.cpp, platform/backend/device_id.cpp, platform/window/window_manager.cpp), so
# dpkg-shlibdeps cannot see them: libSDL2-2.0.so.0, libSDL2_ttf-2.0.so.0, libcurl.so.4,
# libsystemd.so.0, libcrypto.so.3, libX11.so.6; and the
# font the interface is drawn with (platform/ui/ui_renderer.cpp).
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "korvela-data (= ${PROJECT_VERSION}-1), libsdl2-2.0-0 (>= 2.0.18), libsdl2-ttf-2.0-0 (>= 2.0.18), libcurl4, libsystemd0, libssl3, libx11-6, fonts-dejavu-core")
# The software rasterizer, for machines without a graphics driver of their own.
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_COMPONENT_GAME_DESCRIPTION "hover-racing endless runner
KORVELA is a 3D endless runner: swipe between three lanes, jump, drop and
boost, collect gems and stay alive as the run speeds up. Vehicles and
upgrades are bought with the gems and gears of earlier runs.")

set(CPACK_DEBIAN_DATA_PACKAGE_NAME korvela-data)
set(CPACK_DEBIAN_DATA_PACKAGE_SECTION games)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DATA_DESCRIPTION "hover-racing endless runner - data
The data assets of KORVELA: the vehicle catalogue, the reward wheel and
the notification pictures.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME korvela-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "back-end of the KORVELA game
korvela-server answers the game's device logins, display names,
statistics, weekly leaderboards and house advertisements over HTTP and
JSON, its data in SQLite or in a PostgreSQL database several servers share.")

include(CPack)
