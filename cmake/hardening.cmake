# For the Debian package: the flags Debian builds its own packages with, every hardening
# feature on (dpkg-buildflags). CMake reads no preprocessor flags, so those go to both
# compilers. Included before any target is made, so every target gets them.
if(FOLDTONE_DEB)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  function(foldtone_buildflags name out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${name}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${flags}" PARENT_SCOPE)
  endfunction()
  foldtone_buildflags(CPPFLAGS cppflags)
  foldtone_buildflags(CFLAGS cflags)
  foldtone_buildflags(CXXFLAGS cxxflags)
  foldtone_buildflags(LDFLAGS ldflags)
  string(APPEND CMAKE_C_FLAGS " ${cppflags} ${cflags}")
  string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
endif()
