# Debian packages of the game (`updraft`) and of the score server (`updraft-scoreserver`), one per
# install component: `cpack -G DEB` in the build folder. The architecture is the target's (dpkg's own
# for a native build, the cross compiler's processor otherwise), so the same set-up packages arm64.
set(UPDRAFT_DEB_MAINTAINER "Updraft developers <updraft@localhost>" CACHE STRING "Maintainer field of the .deb packages")

if(NOT UPDRAFT_DEB_ARCH)
  if(CMAKE_CROSSCOMPILING)
    set(_arch_of_aarch64 arm64)
    set(_arch_of_arm64 arm64)
    set(_arch_of_x86_64 amd64)
    set(_arch_of_AMD64 amd64)
    set(_arch_of_armv7l armhf)
    set(_arch_of_i686 i386)
    set(_arch_of_riscv64 riscv64)
    set(_deb_arch "${_arch_of_${CMAKE_SYSTEM_PROCESSOR}}")
    if(NOT _deb_arch)
      set(_deb_arch "${CMAKE_SYSTEM_PROCESSOR}")
    endif()
  else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  set(UPDRAFT_DEB_ARCH "${_deb_arch}" CACHE STRING "Debian architecture of the packages (arm64, amd64, ...)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updraft)
set(CPACK_PACKAGE_VENDOR "Updraft developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDRAFT_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${UPDRAFT_DEB_ARCH}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The runtime libraries the binaries link (readelf -d ... | grep NEEDED), by package name, so the
# list holds for every architecture.
set(CPACK_DEBIAN_GAME_PACKAGE_NAME updraft)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "libsdl2-2.0-0, libsdl2-image-2.0-0, libsdl2-mixer-2.0-0, libpng16-16, libbox2d2, libcurl4, libx11-6, libstdc++6, libgcc-s1, libc6")
set(CPACK_COMPONENT_GAME_DESCRIPTION
    "One-button arcade game: jump from platform to platform with the wind\n Your character stands on a sliding block; one press makes it jump straight up,\n the wind drifts it sideways, and landing on the next block scores a point.\n Classic, speed and time modes; keyboard, gamepad, TV remote or mouse; online\n leaderboards on a score server.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME updraft-scoreserver)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libsqlite3-0, libpq5, libstdc++6, libgcc-s1, libc6")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Score server of the Updraft game\n Keeps the scores players submit and answers the all-time, daily and weekly\n lists over HTTP, with a JSON API and a public page. SQLite or PostgreSQL.\n Runs under systemd as a user of its own, its database in\n /var/lib/scoreserver.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/server/packaging/postinst;${CMAKE_SOURCE_DIR}/server/packaging/prerm;${CMAKE_SOURCE_DIR}/server/packaging/postrm")

# Man pages are installed gzipped, as Debian keeps them.
function(updraft_install_man_page source section component)
  get_filename_component(name "${source}" NAME)
  set(gz "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${gz}" COMMAND gzip -9n -c "${source}" > "${gz}" DEPENDS "${source}" VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS "${gz}")
  install(FILES "${gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT ${component} ${ARGN})
endfunction()

include(CPack)
