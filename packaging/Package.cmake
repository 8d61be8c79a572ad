# The manual page, the copyright and changelog that come with the program, and the Debian
# package made from the install rules (cpack -G DEB; scripts/package.sh runs it). CPack
# rather than a debian/ folder for dpkg-buildpackage: the package follows the install rules
# the tree already has, and a tree that is built packages in seconds, so the tests package
# the tree they run from instead of compiling the program a second time.

# man and Debian read these gzip-compressed; -n keeps the file name and time out, so the
# package's bytes depend on the text alone.
set(MR_MANUAL_PAGE ${CMAKE_BINARY_DIR}/packaging/marbel-rowdrift.1.gz)
set(MR_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${MR_MANUAL_PAGE} ${MR_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/resources/marbel-rowdrift.1 > ${MR_MANUAL_PAGE}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${MR_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/marbel-rowdrift.1 ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(package_documents DEPENDS ${MR_MANUAL_PAGE} ${MR_CHANGELOG})
# Built with the program, so that any tree that has the program can be installed.
add_dependencies(marbel-rowdrift package_documents)

install(FILES ${MR_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${MR_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/marbel-rowdrift)
# Folders made by the install are 0755 whatever the umask, as a package's must be.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The package: marbel-rowdrift_<version>_<arch>.deb, everything under /usr. Depends: what
# dpkg-shlibdeps finds for the libraries the program links (liblo7 for OSC among them), and
# the GStreamer plug-ins it loads by name at run time (appsink, videoconvert, videoscale and
# decodebin from base; v4l2src from good; PipeWire's source and camera provider).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marbel-rowdrift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Marbel Rowdrift developers <maintainers@marbelrowdrift.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slit-scan camera: one line of every frame makes a strip picture")
# Debian shows the description as it is: lines of at most 80 columns with the leading space.
set(CPACK_PACKAGE_DESCRIPTION
    "Every new camera frame adds one line of pixels, a row of the frame or a
column, to a strip picture 700 lines long (640 x 700 for the rows of a
640 x 480 camera) that fills and then wraps, so the strip shows how one line of
the scene changes over time. The slit may be several lines thick, and a camera
may be asked for any size it offers. A live preview marks the sampled line,
which can also travel across the frame. Snapshots are saved as PNG files by
hand or at every wrap, and a long strip records every line of a run.
Cameras come from V4L2, PipeWire or libcamera; each camera's settings and size
are remembered. A second menu entry starts it ready for an unattended gallery
installation.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pipewire")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, gstreamer1.0-libcamera")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
