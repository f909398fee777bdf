# The Debian package: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both). The launcher and
# the policy name the prefix the build was configured with, so the package
# installs under that same prefix.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kavrino)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/debian/kavrino.1
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/kavrino.1.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavrino.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrino)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kavrino maintainers <maintainers@kavrino.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prepares SD cards from which an embedded device boots")
set(CPACK_PACKAGE_DESCRIPTION "A desktop tool that writes a raw boot image to an SD card from sector 0 on,
keeping the card's own partition table, and can first repartition the card
as one active FAT32 partition and format it. It asks polkit for
administrator rights when started from the desktop.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program runs besides its libraries: mkfs.fat, pkexec, Qt's
# platform plugins and the font its Chinese texts need.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dosfstools, pkexec, qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# The launcher tells a caller who got no administrator rights in the first
# of these dialogs it finds (on standard error alone without any).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog | x11-utils")
# Purging removes the state the program keeps between runs.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm.in ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
