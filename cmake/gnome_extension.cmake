# The GNOME Shell extension in its two forms, written to <build>/gnome-shell/extensions/<uuid>/:
# the imports form for GNOME Shell 43/44 and the ES module form for 45 and later, each its own
# uuid with a disjoint shell-version list, so that both can be installed and enabled and each
# shell runs the one it can load. The package installs them; the compositor tests load them.
set(QUORVIN_GNOME_EXTENSIONS ${PROJECT_BINARY_DIR}/gnome-shell/extensions)
set(gnome_extension_src ${PROJECT_SOURCE_DIR}/packaging/linux/gnome-shell)
file(READ ${gnome_extension_src}/focus-service.js FOCUS_SERVICE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gnome_extension_src}/focus-service.js)
foreach(uuid focus@desktop-agent.quorvin.com focus45@desktop-agent.quorvin.com)
  configure_file(${gnome_extension_src}/${uuid}/extension.js.in
                 ${QUORVIN_GNOME_EXTENSIONS}/${uuid}/extension.js @ONLY)
  configure_file(${gnome_extension_src}/${uuid}/metadata.json
                 ${QUORVIN_GNOME_EXTENSIONS}/${uuid}/metadata.json COPYONLY)
endforeach()
