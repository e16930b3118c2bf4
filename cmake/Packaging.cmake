# What `cmake --install` puts in place, by component, and the Debian
# packages `cpack -G DEB` makes of them: the programs (vell), the engine's
# shared library (libvarnow1) and what building against it needs
# (libvarnow-dev).

set(VELL_PACKAGE_MAINTAINER "Seed 7cb99ff6 maintainers <maintainers@users.noreply.c-seed-7cb99ff6.example>"
    CACHE STRING "Maintainer field of the Debian packages (the project's commit identity)")

set(vell_programs brindel brindel-console mvcp-server tamsic varnow vell-plot vell-batch vell-sync)

# Manual pages and changelogs go compressed, as Debian wants them.
set(vell_compressed)
foreach(program IN LISTS vell_programs)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/${program}.1 > ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 VERBATIM)
  list(APPEND vell_compressed ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
list(APPEND vell_compressed ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(compressed_documents ALL DEPENDS ${vell_compressed})

# One completion script for every program, under each program's name.
pkg_get_variable(VELL_MLT_DATA_FOLDER mlt-framework-7 mltdatadir)
set(MLT_DATA_FOLDER ${VELL_MLT_DATA_FOLDER})
configure_file(${PROJECT_SOURCE_DIR}/completion/vell.in ${CMAKE_BINARY_DIR}/completion/vell @ONLY)
foreach(program IN LISTS vell_programs)
  install(FILES ${CMAKE_BINARY_DIR}/completion/vell DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program} COMPONENT programs)
endforeach()

# Each package carries its copyright and changelog.
foreach(pair IN ITEMS "programs;vell" "library;libvarnow1" "development;libvarnow-dev")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME vell)
set(CPACK_PACKAGE_VENDOR "vell")
set(CPACK_PACKAGE_CONTACT "${VELL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# Library dependencies found by dpkg-shlibdeps; a shlibs file for the library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vell)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION video)
# MLT's profiles and normalising filters come as data, not as a library.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libmlt-data")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "brindel video player, varnow audio aligner, tamsic loudness analyser
brindel plays video for a controlling application over WebSocket, with an
MLT-based video server in its own process or over MVCP (mvcp-server);
varnow finds where recordings lie inside a reference recording; tamsic
prints slice levels of 16-bit WAV files; vell-plot draws their results;
vell-batch runs varnow or tamsic over a whole manifest, here or on a
Slurm cluster.")
# vell-batch --slurm submits through Slurm's client programs.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "slurm-client")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvarnow1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# ldconfig runs once the library is in place.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "varnow alignment engine
The engine of varnow as a shared library: where a recording lies inside a
reference recording (FFT cross-correlation, then a fine search), how far
that can be trusted, and the clock drift of long recordings.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvarnow-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libvarnow1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "varnow alignment engine (development files)
The C header, the link to the shared library and the pkg-config file for
building programs against the varnow engine.")

include(CPack)
