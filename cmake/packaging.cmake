# Installation and the Debian package. `cmake --install <build> --prefix <root>/usr` lays out
# the program, its desktop entry, icons, metainfo, manual page and documents under <root>/usr
# (an AppDir too); `make package` (cpack) turns the same layout into a .deb.
#
# The files' sources are in packaging/linux; the ones that carry the version or the application
# id are generated into <build>/packaging/linux.
if(NOT QUORVIN_WITH_GTK OR QUORVIN_SANITIZE)
  return()
endif()

include(GNUInstallDirs)

set(QUORVIN_PROGRAM quorvin-desktop-agent)
set(QUORVIN_PACKAGE quorvin-desktop-agent)
set(QUORVIN_HOMEPAGE "https://quorvin.example.com/")
set(QUORVIN_MAINTAINER "Quorvin <desktop@quorvin.example.com>")
string(TOUPPER ${QUORVIN_PROGRAM} QUORVIN_PROGRAM_UPPER)
# Where the package installs the program. The desktop entry names it by this absolute path: KWin
# grants the interfaces an entry lists to the program whose executable is its Exec= file.
set(QUORVIN_PROGRAM_PATH /usr/bin/${QUORVIN_PROGRAM})
execute_process(COMMAND date -u -R -d "${QUORVIN_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE QUORVIN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(packaging_src ${PROJECT_SOURCE_DIR}/packaging/linux)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging/linux)
set(desktop_file ${packaging_out}/${QUORVIN_APP_ID}.desktop)
set(metainfo_file ${packaging_out}/${QUORVIN_APP_ID}.metainfo.xml)
configure_file(${packaging_src}/app.desktop.in ${desktop_file} @ONLY)
configure_file(${packaging_src}/app.metainfo.xml.in ${metainfo_file} @ONLY)
configure_file(${packaging_src}/copyright.in ${packaging_out}/copyright @ONLY)
configure_file(${packaging_src}/changelog.in ${packaging_out}/changelog @ONLY)
configure_file(${packaging_src}/program.1.in ${packaging_out}/${QUORVIN_PROGRAM}.1 @ONLY)

# PNG icons rendered from the SVG, and the gzip -9n copies Debian wants for the changelog and
# the manual page (no name or time stamp inside, so the package is reproducible).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(generated_files)
foreach(size IN LISTS icon_sizes)
  set(png ${packaging_out}/icons/${size}x${size}/${QUORVIN_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${packaging_src}/app-icon.svg
    DEPENDS ${packaging_src}/app-icon.svg VERBATIM)
  list(APPEND generated_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
foreach(file changelog ${QUORVIN_PROGRAM}.1)
  add_custom_command(OUTPUT ${packaging_out}/${file}.gz
    COMMAND sh -c "${GZIP} -9n -c '${packaging_out}/${file}' > '${packaging_out}/${file}.gz'"
    DEPENDS ${packaging_out}/${file} VERBATIM)
  list(APPEND generated_files ${packaging_out}/${file}.gz)
endforeach()
add_custom_target(quorvin_packaging_files ALL DEPENDS ${generated_files})

# The program is hardened the way Debian builds its own packages.
target_link_options(${QUORVIN_PROGRAM} PRIVATE -Wl,-z,relro -Wl,-z,now)
target_link_options(${QUORVIN_PROGRAM}-window PRIVATE -Wl,-z,relro -Wl,-z,now)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS ${QUORVIN_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window program, started by the agent only (not a command for users).
install(TARGETS ${QUORVIN_PROGRAM}-window RUNTIME DESTINATION lib/${QUORVIN_PACKAGE})
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The GNOME Shell extension that shows the agent the focused window on Wayland, in both forms
# (each user enables it once).
install(DIRECTORY ${QUORVIN_GNOME_EXTENSIONS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
install(FILES ${packaging_src}/app-icon.svg DESTINATION
        ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUORVIN_APP_ID}.svg)
install(FILES ${packaging_out}/${QUORVIN_PROGRAM}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QUORVIN_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUORVIN_PACKAGE})
set(CPACK_PACKAGE_VERSION ${QUORVIN_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${QUORVIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time tracker for Quorvin workspaces")
# The synopsis comes from the summary; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvin records the time spent on the projects and tasks of a Quorvin
workspace and sends it to the workspace's server. It runs in the system
tray, counts keyboard and mouse activity (never the keys typed) to tell
work from idle time, and keeps the tracked time while offline.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVIN_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Secret Service keeps the token; the tray library is loaded when present; the CJK fonts
# draw the Korean and Japanese pages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, libayatana-appindicator3-1, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
