# Version header, install rules and packages.
#
#   cmake --install BUILD --prefix PREFIX   the programs, man pages, docs, licence, examples
#   cpack -G DEB    (in BUILD, Linux)       ggx_<version>_<arch>.deb
#   cpack -G ZIP    (in a MinGW build)      ggx-<version>-win64.zip
#
# The version is the one of project() in the top CMakeLists.txt; the header,
# the man pages and the package names all take it from there.

include(GNUInstallDirs)

# --- Version ------------------------------------------------------------------

configure_file(${CMAKE_CURRENT_LIST_DIR}/ggx_version.h.in
               ${PROJECT_BINARY_DIR}/generated/ggx_version.h @ONLY)
add_library(ggx_version INTERFACE)
target_include_directories(ggx_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
foreach(user IN ITEMS ggx_interp ggx-board ggx-seq ggx-live)
  if(TARGET ${user})
    target_link_libraries(${user} PRIVATE ggx_version)
  endif()
endforeach()

# --- Install layout -----------------------------------------------------------

# On Windows everything sits in one folder that unpacks from the zip:
# ggx.exe, README.md and LICENSE at the top, docs/ and examples/ beside them. Elsewhere
# the usual prefix layout: bin/, share/man/man1/, share/doc/ggx/ (with docs/ and
# examples/ in it, so the README's links to the guides hold where it is installed).
if(WIN32)
  set(ggx_bin_dir .)
  set(ggx_doc_dir .)
else()
  set(ggx_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(ggx_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()
set(ggx_guides_dir ${ggx_doc_dir}/docs)
set(ggx_examples_dir ${ggx_doc_dir}/examples)

set(ggx_programs ggx)
foreach(tool IN ITEMS ggx-board ggx-seq ggx-live)
  if(TARGET ${tool})
    list(APPEND ggx_programs ${tool})
  endif()
endforeach()
install(TARGETS ${ggx_programs} RUNTIME DESTINATION ${ggx_bin_dir})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${ggx_doc_dir})
# The guides, the protocol and the architecture notes, with the README's picture.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ggx_guides_dir}
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
file(GLOB ggx_example_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.seq)
install(FILES ${ggx_example_files} ${PROJECT_SOURCE_DIR}/examples/README.md
        DESTINATION ${ggx_examples_dir})

# The Windows zip: a short README of its own, the font ggx-seq draws text
# with (Windows has no DejaVu; Debian's fonts-dejavu-core has), with its
# licence beside it, and the licences of the libraries linked into the
# programs. The font is copied beside the programs in the build folder too,
# so that ggx-seq.exe finds it there as it does in the zip.
if(WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt DESTINATION ${ggx_doc_dir})
  find_file(GGX_DEJAVU_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(GGX_DEJAVU_BOLD)
    configure_file(${GGX_DEJAVU_BOLD} ${PROJECT_BINARY_DIR}/DejaVuSans-Bold.ttf COPYONLY)
    install(FILES ${GGX_DEJAVU_BOLD} DESTINATION ${ggx_bin_dir})
    install(FILES /usr/share/doc/fonts-dejavu-core/copyright DESTINATION ${ggx_doc_dir}
            RENAME DejaVu-LICENSE.txt)
  else()
    message(WARNING "DejaVuSans-Bold.ttf not found (Debian: fonts-dejavu-core): "
                    "ggx-seq.exe text needs --font")
  endif()
  if(GGX_MINGW_PREFIX)
    file(GLOB ggx_library_licences ${GGX_MINGW_PREFIX}/share/licenses/*.txt)
    install(FILES ${ggx_library_licences} DESTINATION ${ggx_doc_dir}/licenses)
  endif()
endif()

# The systemd unit of ggx-live (Linux only), in the package's unit folder.
# Written at install time, so that ExecStart names the binary where this
# install (or the package) puts it, whatever prefix it is given.
if(TARGET ggx-live AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(ggx_unit_template ${CMAKE_CURRENT_LIST_DIR}/systemd/ggx-live.service.in)
  install(CODE "
    file(READ [[${ggx_unit_template}]] unit)
    string(REPLACE @GGX_BINDIR@ \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/ggx-live.service\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${unit}\")
  ")
endif()

# --- Man pages, licence and changelog ----------------------------------------

# Man pages and the changelog are compressed as Debian ships them when gzip is
# at hand (man and Debian's tools read either form).
if(NOT WIN32)
  find_program(GGX_GZIP gzip)

  # ggx_compressed(FILE VAR): VAR names what to install for FILE, FILE.gz when
  # gzip is there. -n leaves the name and time out of the header, so a rebuild
  # gives the same bytes.
  function(ggx_compressed file var)
    if(GGX_GZIP)
      get_filename_component(name ${file} NAME)
      add_custom_command(OUTPUT ${file}.gz
                         COMMAND ${GGX_GZIP} -9 -n -f -k ${file}
                         DEPENDS ${file}
                         COMMENT "Compressing ${name}"
                         VERBATIM)
      set(${var} ${file}.gz PARENT_SCOPE)
    else()
      set(${var} ${file} PARENT_SCOPE)
    endif()
  endfunction()

  # Written in man format in man/*.1.in; the version goes into their footers here.
  set(ggx_man_files)
  foreach(program IN LISTS ggx_programs)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
    ggx_compressed(${page} installed)
    list(APPEND ggx_man_files ${installed})
  endforeach()
  install(FILES ${ggx_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # share/doc/ggx/copyright (the licence, machine-readable) and changelog.gz,
  # where Debian's tools look for them. The changelog's newest entry takes the
  # project's version; a new version wants a new entry in
  # cmake/debian/changelog.in.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${ggx_doc_dir})
  set(ggx_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${ggx_changelog} @ONLY)
  ggx_compressed(${ggx_changelog} ggx_changelog_file)
  install(FILES ${ggx_changelog_file} DESTINATION ${ggx_doc_dir})

  add_custom_target(ggx_man_pages ALL DEPENDS ${ggx_man_files} ${ggx_changelog_file})
endif()

# --- Packages -----------------------------------------------------------------

set(CPACK_PACKAGE_NAME ggx)
set(CPACK_PACKAGE_VENDOR "ggx developers")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "ggx developers <ggx@ggx.invalid>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# One paragraph in lines of Debian's width; the DEB generator indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ggx plays GLOWGRID sequence files on up to four LED panels (96x32 pixels\n"
    "in all) behind a PIXBOX controller board on a serial port: whole frames or\n"
    "edge rolls, paced by configurable delays, with scripts, repeats, rotation,\n"
    "a countdown, frame export and a text preview. ggx-board is a virtual board\n"
    "on a pseudo-terminal that shows the display in a terminal; ggx-seq makes\n"
    "sequence files from FSEQ shows, GIF animations, text, PNG pictures and test\n"
    "patterns; ggx-live shows E1.31 (sACN), Art-Net and DDP streams from any\n"
    "sequencer or show player live on the panels.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_checks.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME ggx-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME ggx-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # ggx_<version>_<arch>.deb, the name Debian tools expect.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies come from what the programs really link (dpkg-shlibdeps
  # over the staged binaries), so a build without SDL2 or libpng does not
  # ask for them and one with them cannot forget them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A cross build (cmake/arm64.cmake, cmake/armhf.cmake) makes the package of
  # its target: named for it, and with its dependencies read off the target's
  # libraries (cmake/cpack_checks.cmake tells dpkg-shlibdeps).
  if(GGX_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GGX_DEB_ARCH})
  endif()
  # The preview window loads SDL2 only when "#DIS" opens it, so no program links
  # it and dpkg-shlibdeps cannot see it: ask for it beside the package.
  # ggx-seq text draws with a DejaVu font unless told another; a font file is
  # no library, so dpkg-shlibdeps cannot see it either.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, fonts-dejavu-core")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # ggx-live.service is Type=notify: a ggx-live built without libsystemd never
  # says it started, and systemd stops it again after a minute and a half.
  # cmake/cpack_checks.cmake makes no package of such a build.
  get_property(ggx_has_systemd GLOBAL PROPERTY GGX_HAS_SYSTEMD)
  if(TARGET ggx-live AND NOT ggx_has_systemd)
    set(CPACK_GGX_LIVE_WITHOUT_SYSTEMD ON)
  endif()
endif()

include(CPack)
