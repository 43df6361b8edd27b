# What is installed, and the Debian package made of it.
#   cmake --install BUILD [--prefix DIR]    (DESTDIR stages, as usual)
#   cmake --build BUILD --target uninstall  removes what the last install put in place
#   cpack --config BUILD/CPackConfig.cmake  the .deb (make deb)
include(GNUInstallDirs)

# The id software centres know the program by, in reverse-DNS form. It names the metainfo
# file and must stay the same from release to release.
set(FOLDTONE_APP_ID io.github.foldtone.foldtone)
# The project has no mail address yet: the reserved .invalid domain says so, and a packager
# sets a real one (-DFOLDTONE_MAINTAINER="Name <address>").
set(FOLDTONE_MAINTAINER "The foldtone authors <foldtone@example.invalid>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

# The release date as the package changelog writes it (RFC 2822), the weekday by Zeller's
# congruence.
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-0?([0-9]+)-0?([0-9]+)$" _ "${FOLDTONE_RELEASE_DATE}")
set(year ${CMAKE_MATCH_1})
set(month ${CMAKE_MATCH_2})
set(day ${CMAKE_MATCH_3})
if(month LESS 3)
  math(EXPR zyear "${year} - 1")
  math(EXPR zmonth "${month} + 12")
else()
  set(zyear ${year})
  set(zmonth ${month})
endif()
math(EXPR weekday "(${day} + 13 * (${zmonth} + 1) / 5 + ${zyear} + ${zyear} / 4 - ${zyear} / 100 + ${zyear} / 400) % 7")
set(weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET weekdays ${weekday} weekday)
math(EXPR month "${month} - 1")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET months ${month} month)
set(FOLDTONE_RELEASE_RFC2822 "${weekday}, ${day} ${month} ${year} 00:00:00 +0000")

# The manual page, metainfo and package changelog with the version filled in. The page and
# the changelog are compressed as man and Debian expect; -n leaves out name and time, so the
# same sources give the same bytes.
set(generated ${CMAKE_BINARY_DIR}/generated)
configure_file(data/foldtone.1.in ${generated}/foldtone.1 @ONLY)
configure_file(data/foldtone.metainfo.xml.in ${generated}/${FOLDTONE_APP_ID}.metainfo.xml @ONLY)
configure_file(data/changelog.in ${generated}/changelog @ONLY)
foreach(name foldtone.1 changelog)
  add_custom_command(OUTPUT ${generated}/${name}.gz
                     COMMAND gzip -9nc ${name} > ${name}.gz
                     DEPENDS ${generated}/${name} WORKING_DIRECTORY ${generated} VERBATIM)
endforeach()
add_custom_target(foldtone_docs ALL DEPENDS ${generated}/foldtone.1.gz ${generated}/changelog.gz)

# For uninstalling: the DESTDIR of this install (install_manifest.txt lists the files
# without it) and which of the directories installed into do not exist yet, since those, and
# no others, are to be removed again with the files.
set(install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/applications
    ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DATADIR}/metainfo ${CMAKE_INSTALL_DOCDIR})
# Installing again over the same tree keeps what the first install created on record.
install(CODE "
  set(created)
  if(EXISTS \"${CMAKE_BINARY_DIR}/install_uninstall.cmake\")
    include(\"${CMAKE_BINARY_DIR}/install_uninstall.cmake\")
    if(NOT destdir STREQUAL \"\$ENV{DESTDIR}\")
      set(created)
    endif()
  endif()
  foreach(dir ${install_dirs})
    set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    while(NOT EXISTS \"\${path}\")
      list(APPEND created \"\${path}\")
      get_filename_component(path \"\${path}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES created)
  file(WRITE \"${CMAKE_BINARY_DIR}/install_uninstall.cmake\"
       \"set(destdir [==[\$ENV{DESTDIR}]==])\\nset(created [==[\${created}]==])\\n\")
")

install(TARGETS foldtone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(FOLDTONE_DEB)
  # Stripped as Debian strips programs: the symbols, and the compiler's notes with them.
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/foldtone\"
                                COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES data/foldtone.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/foldtone.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${generated}/foldtone.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/${FOLDTONE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# The Debian package (make deb). Its documentation is Debian's: the copyright file, holding
# the licence, and a changelog, instead of the bare LICENSE.
if(FOLDTONE_DEB)
  file(READ LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
  set(holder "${CMAKE_MATCH_1}")
  string(FIND "${license}" "Permission" start)
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  file(WRITE ${generated}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: foldtone\n\n"
       "Files: *\nCopyright: ${holder}\n"
       "License: Expat\n ${license}\n")
  install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Depends: what dpkg-shlibdeps finds the binary linked to, plus what is opened at run time:
# the audio library opens the sound server's client library or ALSA's, SDL opens GLX for a
# window on X11 and EGL for one on Wayland, and the drivers are Mesa's. Recommends: the
# plugin that gives windows on Wayland their title bars.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foldtone)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "foldtone plays an additive tone on the default audio output: sine partials
over a fundamental of 107.66 Hz whose bandwidth and partial spacing drift
slowly. Every block of 2048 samples it plays is drawn as a white trace in a
window. The pointer shapes the sound: down for louder, right to fold it
through a sine, a harsh distortion. Escape quits.")
set(CPACK_PACKAGE_CONTACT "${FOLDTONE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries opened at run time are named by the package that ships each on this machine
# (as each release calls it: ALSA's is libasound2 on Debian 12, libasound2t64 on 13), or by
# the usual name where none does.
function(foldtone_library_package library fallback out)
  execute_process(COMMAND dpkg-query -S "*/${library}" OUTPUT_VARIABLE owner
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT owner MATCHES "^([^:, ]+)")
    set(${out} ${fallback} PARENT_SCOPE)
  else()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()
foldtone_library_package(libpulse.so.0 libpulse0 pulse_package)
foldtone_library_package(libasound.so.2 libasound2 alsa_package)
foldtone_library_package(libGL.so.1 libgl1 gl_package)
foldtone_library_package(libEGL.so.1 libegl1 egl_package)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${pulse_package} | ${alsa_package}, ${gl_package}, ${egl_package}, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdecor-0-plugin-1-cairo)
include(CPack)
